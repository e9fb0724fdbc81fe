#include "common/directory_reader.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

long g_reads = 0;
bool g_traceReads = false;

}  // namespace

long DirectoryReads() { return g_reads; }

void TraceDirectoryReads(bool on) { g_traceReads = on; }

DirectoryReader::DirectoryReader(const std::string& hostDir, size_t sizeHint) {
  ++g_reads;
  if (g_traceReads)
    std::fprintf(stderr, "kovran: reading directory %s\n", hostDir.empty() ? "." : hostDir.c_str());
  // The kernel's records of 8.3 names take about as many bytes as the
  // directory's size on the common file systems; half as much again reads
  // most directories at one call, within bounds that keep a large directory
  // from costing much memory and a small one from costing many calls.
  constexpr size_t kLeast = 32 * 1024;
  constexpr size_t kMost = 128 * 1024;
  size_ = std::clamp(sizeHint + sizeHint / 2, kLeast, kMost);
  fd_ =
      ::open(hostDir.empty() ? "." : hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) failed_ = true;
}

DirectoryReader::~DirectoryReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool DirectoryReader::Next(std::string_view* name, unsigned char* type) {
  if (fd_ < 0) return false;
  if (at_ >= end_) {
    if (!buf_) buf_.reset(new char[size_]);
    long n;
    do {
      n = ::syscall(SYS_getdents64, fd_, buf_.get(), size_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n < 0) failed_ = true;
      const int error = errno;
      ::close(fd_);
      fd_ = -1;
      errno = error;
      return false;
    }
    at_ = 0;
    end_ = size_t(n);
  }
  // The kernel's record: inode (8), offset (8), length (2), type (1), name.
  const char* r = buf_.get() + at_;
  uint16_t length;
  std::memcpy(&length, r + 16, sizeof length);
  *type = static_cast<unsigned char>(r[18]);
  *name = std::string_view(r + 19);
  at_ += length;
  return true;
}

// The stream of the DOS file layer: DosFile. Names are resolved in
// host_path.cc, operations on names are in dos_path_ops.cc.
#include "common/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/byte_scan.h"
#include "common/dir_listing.h"
#include "common/dos_path.h"
#include "common/dos_time.h"
#include "common/fault_seam.h"
#include "common/host_path.h"

using dos_layer::Fail;
using dos_layer::FailFromErrno;
using dos_layer::OnHostPath;

namespace {

// Set once the kernel refused to leave an access time alone (a file of
// another owner): the reads that follow mark it like any other.
bool g_noAtimeRefused = false;

// |name| opened relative to the directory |dir| (AT_FDCWD: a host path).
int OpenHost(const char* name, int flags, int dir = AT_FDCWD) {
  int fd = ::openat(dir, name, flags, 0666);
  if (fd < 0 && errno == EPERM && (flags & O_NOATIME) != 0) {
    g_noAtimeRefused = true;
    fd = ::openat(dir, name, flags & ~O_NOATIME, 0666);
  }
  return fd;
}

int OpenHost(const std::string& host, int flags) { return OpenHost(host.c_str(), flags); }

std::vector<std::string>& RefusedLinks() {
  static std::vector<std::string> refused;
  return refused;
}

// After an open without following failed with ELOOP on |host|: notes |path|
// when its last component is a link (a loop among the directories gives
// ELOOP too).
void NoteRefusedLink(std::string_view path, const std::string& host) {
  struct stat st;
  const bool link = lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  errno = DosErrno();
  if (!link) return;
  for (const std::string& known : RefusedLinks()) {
    if (DosNameEqual(known, path)) return;
  }
  RefusedLinks().emplace_back(path);
}

// The flags of open(2) for |mode| and |links|.
int OpenFlags(OpenMode mode, Links links) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      break;
    case OpenMode::kReadListed:
      flags |= O_RDONLY | (g_noAtimeRefused ? 0 : O_NOATIME);
      break;
    case OpenMode::kWrite:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case OpenMode::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    case OpenMode::kUpdate:
      flags |= O_RDWR;
      break;
  }
  if (links == Links::kRefuse || mode == OpenMode::kAppend) flags |= O_NOFOLLOW;
  return flags;
}

// Whether the file |fd| opened for reading is a plain file with a size, for
// which a read that comes short is its end; false with EISDIR (and |fd|
// closed) for a directory, which is refused. |*refused| tells the two apart.
bool PlainFileWithSize(int fd, bool* refused) {
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  *refused = known && S_ISDIR(st.st_mode);
  if (*refused) {
    ::close(fd);
    return Fail(EISDIR);
  }
  // Files of the kernel's own (in /proc) have no size and may give their
  // text in pieces; the rule holds for files of real data only.
  return known && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

const std::vector<std::string>& DosRefusedLinks() { return RefusedLinks(); }

std::unique_ptr<DosFile> DosFile::Open(std::string_view path, OpenMode mode,
                                       FileKind kind, Links links) {
  if (int error = TakeFault(FileOp::kOpen, path)) {
    Fail(error);
    return nullptr;
  }
  const int flags = OpenFlags(mode, links);
  // A create must find a name that exists in another case, so only an open
  // of an existing file tries the name as written first.
  std::string host;
  int fd = -1;
  auto open = [&](const std::string& h) { return (fd = OpenHost(h, flags)) >= 0; };
  if (flags & O_CREAT) {
    host = HostPath(path);
    open(host);
  } else {
    OnHostPath(path, true, &host, open);
  }
  if (fd < 0) {
    FailFromErrno();
    if (DosErrno() == ELOOP && (flags & O_NOFOLLOW) != 0) NoteRefusedLink(path, host);
    return nullptr;
  }
  if (flags & O_CREAT) NoteCreated(host, DT_REG);
  return Adopt(fd, path, mode, kind);
}

std::unique_ptr<DosFile> DosFile::Adopt(int fd, std::string_view path, OpenMode mode,
                                        FileKind kind) {
  // The kernel refuses a directory for writing; one opened for reading is
  // refused here. A plain file read to its end needs no last read that
  // finds nothing.
  bool regular = mode == OpenMode::kReadListed;
  if (mode == OpenMode::kRead) {
    bool refused = false;
    regular = PlainFileWithSize(fd, &refused);
    if (refused) return nullptr;
  }
  std::unique_ptr<DosFile> f(new DosFile);
  f->fd_ = fd;
  f->regular_ = regular;
  f->text_ = kind == FileKind::kText;
  f->append_ = mode == OpenMode::kAppend;
  f->path_ = std::string(path);
  return f;
}

DosDirectory::DosDirectory(std::string_view dir) : dir_(dir) {
  struct stat st;
  bool known = false;
  host_ = dos_layer::DirectoryHostPath(dir, &st, &known);
  fd_ = ::open(host_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

DosDirectory::~DosDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<DosFile> DosDirectory::Open(std::string_view name, OpenMode mode,
                                            FileKind kind) const {
  const int flags = OpenFlags(mode, Links::kFollow);
  const std::string path = PathOf(name);
  // A create finds the name to create through the path form alone.
  if (fd_ < 0 || (flags & O_CREAT) != 0) return DosFile::Open(path, mode, kind);
  if (int error = TakeFault(FileOp::kOpen, path)) {
    Fail(error);
    return nullptr;
  }
  int fd = OpenHost(std::string(name).c_str(), flags, fd_);
  if (fd < 0) {
    // The path form, which finds what it can as DosFile::Open does.
    std::string host;
    auto open = [&](const std::string& h) { return (fd = OpenHost(h, flags)) >= 0; };
    if (!OnHostPath(path, true, &host, open)) {
      FailFromErrno();
      return nullptr;
    }
  }
  return DosFile::Adopt(fd, path, mode, kind);
}

std::unique_ptr<DosFile> DosFile::CreateNew(std::string_view path, FileKind kind) {
  if (int error = TakeFault(FileOp::kOpen, path)) {
    Fail(error);
    return nullptr;
  }
  std::string host = HostPath(path);
  int fd = ::open(host.c_str(), O_CLOEXEC | O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    FailFromErrno();
    return nullptr;
  }
  NoteCreated(host, DT_REG);
  std::unique_ptr<DosFile> f(new DosFile);
  f->fd_ = fd;
  f->text_ = kind == FileKind::kText;
  f->path_ = std::string(path);
  return f;
}

std::unique_ptr<DosFile> DosFile::OpenDirectory(std::string_view path) {
  if (int error = TakeFault(FileOp::kOpen, path)) {
    Fail(error);
    return nullptr;
  }
  std::string host;
  int fd = -1;
  auto open = [&](const std::string& h) {
    return (fd = OpenHost(h, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0;
  };
  if (!OnHostPath(path, true, &host, open)) {
    FailFromErrno();
    return nullptr;
  }
  std::unique_ptr<DosFile> f(new DosFile);
  f->fd_ = fd;
  f->path_ = std::string(path);
  return f;
}

std::unique_ptr<DosFile> DosFile::Temp() {
  if (int error = TakeFault(FileOp::kOpen, {})) {
    Fail(error);
    return nullptr;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Not every file system has O_TMPFILE: create a name and drop it at once.
    std::string name = dir + "/kovran-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      FailFromErrno();
      return nullptr;
    }
    unlink(name.c_str());
  }
  std::unique_ptr<DosFile> f(new DosFile);
  f->fd_ = fd;
  return f;
}

DosFile::~DosFile() {
  if (fd_ >= 0) Close();
}

bool DosFile::Close() {
  if (fd_ < 0) return false;
  bool ok = FlushWrites() && !error_;
  if (::close(fd_) != 0) {
    FailFromErrno();
    ok = false;
  }
  fd_ = -1;
  if (held_) {
    held_->Close();
    held_.reset();
  }
  return ok;
}

void DosFile::SetBuffer(size_t size) {
  if (size < 2) size = 2;
  if (size == bufSize_) return;
  if (rpos_ != rend_ || (wpos_ != nullptr && wpos_ != buf_.get() + 1)) return;
  bufSize_ = size;
  buf_.reset();
  whole_ = false;
  rpos_ = rend_ = wpos_ = wend_ = nullptr;
}

bool DosFile::EnsureBuffer() {
  if (!buf_) buf_.reset(new unsigned char[bufSize_ + 1]);
  return true;
}

// One read from disk of at most |size| bytes: the count, 0 at the end of the
// file (sets Eof), -1 on error (sets Error). One call for the fault seam.
long DosFile::ReadDisk(void* data, size_t size) {
  if (int error = TakeFault(FileOp::kRead, path_)) {
    error_ = true;
    Fail(error);
    return -1;
  }
  if (atEnd_) {
    eof_ = true;
    return 0;
  }
  readDisk_ = true;
  ssize_t n;
  do {
    n = ::read(fd_, data, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    error_ = true;
    FailFromErrno();
  } else if (n == 0) {
    eof_ = true;
  } else if (regular_ && size_t(n) < size) {
    atEnd_ = true;  // a plain file gives less only at its end
  }
  return n;
}

bool DosFile::Refill() {
  EnsureBuffer();
  const bool first = !readDisk_;
  rpos_ = rend_ = buf_.get() + 1;
  ssize_t n = ReadDisk(rpos_, bufSize_);
  if (first) {
    whole_ = n >= 0 && size_t(n) < bufSize_;
    wholeSize_ = whole_ ? size_t(n) : 0;
  } else if (n != 0) {
    whole_ = false;
  }
  if (n <= 0) return false;
  rend_ = rpos_ + n;
  return true;
}

bool DosFile::StartReading() {
  if (wpos_ != nullptr) {
    if (!FlushWrites()) return false;
    wpos_ = wend_ = nullptr;
  }
  return true;
}

bool DosFile::StartWriting() {
  if (wpos_ != nullptr) return true;
  whole_ = false;
  if (rpos_ != rend_) {
    // Give the unread bytes back, so that writing starts where reading was.
    if (::lseek(fd_, -(rend_ - rpos_), SEEK_CUR) < 0) {
      error_ = true;
      return FailFromErrno();
    }
  }
  rpos_ = rend_ = nullptr;
  EnsureBuffer();
  wpos_ = buf_.get() + 1;
  wend_ = buf_.get() + 1 + bufSize_;
  return true;
}

int DosFile::GetcSlow() {
  if (rpos_ >= rend_) {
    if (!StartReading() || !Refill()) return -1;
  }
  int c = *rpos_++;
  if (c != '\r' || !text_) return c;
  // CR: one line end when LF follows, else an ordinary byte.
  if (rpos_ >= rend_ && !Refill()) {
    if (error_) return -1;
    eof_ = false;  // the CR itself is still a byte of the file
    return '\r';
  }
  if (*rpos_ == '\n') {
    ++rpos_;
    return '\n';
  }
  return '\r';
}

bool DosFile::FillBuffer() {
  if (rpos_ < rend_) return true;
  return StartReading() && Refill();
}

void DosFile::Ungetc(int c) {
  if (c < 0) return;
  if (wpos_ != nullptr) return;  // not while writing, as in stdio
  EnsureBuffer();
  if (rpos_ == nullptr) rpos_ = rend_ = buf_.get() + 1;
  // Refill always leaves byte 0 free, so there is room for one byte.
  if (rpos_ > buf_.get()) *--rpos_ = static_cast<unsigned char>(c);
  whole_ = false;  // the byte may differ from the one read
  eof_ = false;
}

size_t DosFile::ReadSlow(void* data, size_t size) {
  auto* out = static_cast<unsigned char*>(data);
  size_t done = 0;
  while (done < size) {
    if (rpos_ < rend_) {
      size_t n = std::min(size - done, size_t(rend_ - rpos_));
      if (text_) {
        const void* cr = std::memchr(rpos_, '\r', n);
        if (cr != nullptr) n = static_cast<const unsigned char*>(cr) - rpos_;
      }
      std::memcpy(out + done, rpos_, n);
      rpos_ += n;
      done += n;
      if (done == size) break;
      if (rpos_ < rend_) {  // a CR in text mode
        int c = GetcSlow();
        if (c < 0) break;
        out[done++] = static_cast<unsigned char>(c);
        continue;
      }
    }
    if (!StartReading()) break;
    if (!text_ && size - done >= bufSize_) {
      // A large binary read goes straight into the caller's memory.
      whole_ = false;
      ssize_t n = ReadDisk(out + done, size - done);
      if (n <= 0) break;
      done += size_t(n);
      continue;
    }
    if (!Refill()) break;
  }
  return done;
}

bool DosFile::WriteThrough(const unsigned char* data, size_t size) {
  if (int error = TakeFault(FileOp::kWrite, path_)) {
    if (error == kFaultKill) {
      size_t first = std::min<size_t>(size, size_t(FaultKillAfter()));
      if (first > 0 && ::write(fd_, data, first) < 0) first = 0;
      std::fflush(stdout);
      raise(SIGKILL);
    }
    error_ = true;
    return Fail(error);
  }
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = true;
      return FailFromErrno();
    }
    data += n;
    size -= size_t(n);
    written_ += n;
  }
  return true;
}

bool DosFile::FlushWrites() {
  if (wpos_ == nullptr) return true;
  unsigned char* start = buf_.get() + 1;
  size_t n = size_t(wpos_ - start);
  wpos_ = start;
  return n == 0 || WriteThrough(start, n);
}

bool DosFile::PutcSlow(int c) {
  if (!StartWriting()) return false;
  if (text_ && c == '\n') {
    if (wend_ - wpos_ < 2 && !FlushWrites()) return false;
    *wpos_++ = '\r';
    *wpos_++ = '\n';
    return true;
  }
  if (wpos_ >= wend_ && !FlushWrites()) return false;
  *wpos_++ = static_cast<unsigned char>(c);
  return true;
}

bool DosFile::WriteSlow(const void* data, size_t size) {
  if (!StartWriting()) return false;
  const auto* in = static_cast<const unsigned char*>(data);
  return text_ ? WriteText(in, size) : WriteBinary(in, size);
}

bool DosFile::WriteBinary(const unsigned char* in, size_t size) {
  if (size > size_t(wend_ - wpos_)) {
    if (!FlushWrites()) return false;
    if (size >= bufSize_) return WriteThrough(in, size);
  }
  std::memcpy(wpos_, in, size);
  wpos_ += size;
  return true;
}

bool DosFile::WriteText(const unsigned char* in, size_t size) {
  // When the buffer has room for the text with every byte a line feed,
  // nothing needs to be checked on the way.
  if (size <= size_t(wend_ - wpos_) / 2) {
    wpos_ = reinterpret_cast<unsigned char*>(CopyWithCrLf(
        reinterpret_cast<char*>(wpos_), reinterpret_cast<const char*>(in), size));
    return true;
  }
  // The runs between line feeds are copied whole, the buffer flushed
  // whenever it is full.
  const unsigned char* end = in + size;
  while (in < end) {
    const auto* nl = static_cast<const unsigned char*>(std::memchr(in, '\n', end - in));
    size_t run = size_t((nl != nullptr ? nl : end) - in);
    while (run > 0) {
      if (wpos_ >= wend_ && !FlushWrites()) return false;
      size_t n = std::min(run, size_t(wend_ - wpos_));
      std::memcpy(wpos_, in, n);
      wpos_ += n;
      in += n;
      run -= n;
    }
    if (nl != nullptr) {
      if (wend_ - wpos_ < 2 && !FlushWrites()) return false;
      *wpos_++ = '\r';
      *wpos_++ = '\n';
      ++in;
    }
  }
  return true;
}

bool DosFile::Printf(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return false;
  if (size_t(n) < sizeof small) return Write(small, size_t(n));
  std::string big(size_t(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  return Write(big.data(), size_t(n));
}

bool DosFile::Flush() { return FlushWrites(); }

bool DosFile::Rewind() {
  if (whole_ && wpos_ == nullptr && !error_) {
    // What the first read told of the file's end still holds.
    rpos_ = buf_.get() + 1;
    rend_ = rpos_ + wholeSize_;
    eof_ = false;
    return true;
  }
  ClearError();
  return Seek(0, SEEK_SET);
}

bool DosFile::Seek(int64_t offset, int whence) {
  whole_ = false;
  if (!FlushWrites()) return false;
  if (int error = TakeFault(FileOp::kSeek, path_)) return Fail(error);
  off_t to = offset;
  if (whence == SEEK_CUR) {
    // The kernel's position runs ahead of the caller's by the unread bytes.
    to -= rend_ - rpos_;
  }
  rpos_ = rend_ = nullptr;
  if (wpos_ != nullptr) wpos_ = wend_ = nullptr;
  atEnd_ = false;
  if (::lseek(fd_, to, whence) < 0) return FailFromErrno();
  eof_ = false;
  return true;
}

int64_t DosFile::Tell() {
  // Every write of an appending stream goes to the end, wherever the
  // kernel's position is.
  off_t pos = ::lseek(fd_, 0, append_ ? SEEK_END : SEEK_CUR);
  if (pos < 0) {
    FailFromErrno();
    return -1;
  }
  if (rpos_ < rend_) pos -= rend_ - rpos_;
  if (wpos_ != nullptr) pos += wpos_ - (buf_.get() + 1);
  return pos;
}

// The status of the open file, after pending writes went to disk; one call
// of |op| for the fault seam.
struct DosFileAccess {
  static bool Stat(DosFile& f, FileOp op, struct stat* st) {
    if (!f.FlushWrites()) return false;
    if (int error = TakeFault(op, f.path_)) return Fail(error);
    if (fstat(f.fd_, st) != 0) return FailFromErrno();
    return true;
  }
};

std::optional<int64_t> DosFile::Length() {
  struct stat st;
  if (!DosFileAccess::Stat(*this, FileOp::kLength, &st)) return std::nullopt;
  return int64_t(st.st_size);
}

bool DosFile::Truncate(int64_t length) {
  if (!FlushWrites()) return false;
  if (int error = TakeFault(FileOp::kTruncate, path_)) return Fail(error);
  if (::ftruncate(fd_, length) != 0) return FailFromErrno();
  return true;
}

bool DosFile::Lock() {
  if (int error = TakeFault(FileOp::kLock, path_)) return Fail(error);
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) return FailFromErrno();
  }
  return true;
}

std::optional<DosFileId> DosFile::Identity() {
  if (int error = TakeFault(FileOp::kIdentity, path_)) {
    Fail(error);
    return std::nullopt;
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    FailFromErrno();
    return std::nullopt;
  }
  return DosFileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

std::optional<uint32_t> DosGetTimeStamp(DosFile& file) {
  struct stat st;
  if (!DosFileAccess::Stat(file, FileOp::kGetTime, &st)) return std::nullopt;
  return PackDosTime(st.st_mtime);
}

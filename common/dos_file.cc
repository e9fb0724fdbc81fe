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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/dir_listing.h"
#include "common/directory_reader.h"
#include "common/dos_path.h"
#include "common/dos_time.h"
#include "common/fault_seam.h"

namespace {

int g_errno = 0;

// Records |error| as the layer's error number and returns false.
bool Fail(int error) {
  g_errno = error;
  errno = error;
  return false;
}

bool FailFromErrno() { return Fail(errno); }

// The entry of |dir| named |name| exactly, else the first in byte order of
// those whose name equals it without regard to case; empty when none.
std::string FindCaseless(const std::string& dir, std::string_view name) {
  DirectoryReader d(dir);
  std::string best;
  std::string_view entry;
  unsigned char type;
  while (d.Next(&entry, &type)) {
    if (entry == name) return std::string(name);
    if (DosNameEqual(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  return best;
}

}  // namespace

namespace {

std::string_view WithoutDrive(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.remove_prefix(2);
  }
  return path;
}

// |path| (without its drive) with its separators as the host writes them,
// and without a separator at the end: the host path when every component
// exists as written. Empty for an empty path.
std::string LiteralPath(std::string_view path) {
  std::string literal;
  if (!path.empty() && IsDosSeparator(path.front())) literal = "/";
  for (size_t i = 0; i < path.size();) {
    size_t j = i;
    while (j < path.size() && !IsDosSeparator(path[j])) ++j;
    if (j > i) {
      if (!literal.empty() && literal.back() != '/') literal += '/';
      literal.append(path.substr(i, j - i));
    }
    i = j + 1;
  }
  return literal;
}

// |host| with a separator at its end when |path| names a directory by one.
std::string WithEndSeparator(std::string host, std::string_view path) {
  if (!path.empty() && IsDosSeparator(path.back()) && !host.empty() && host.back() != '/')
    host += '/';
  return host;
}

// The host path to try first for an operation that changes nothing when it
// fails: |path| as written, when it names no directory by a separator at
// its end; else empty. A failure is then retried on the host path that
// Resolve finds, when that differs.
std::string FirstTry(std::string_view path) {
  path = WithoutDrive(path);
  if (path.empty() || IsDosSeparator(path.back())) return {};
  return LiteralPath(path);
}

// The host path of |path| when only its last component may differ from the
// host's spelling: its directory exists as written. |literal| is the path
// as written (LiteralPath); |literalAbsent|: it names nothing, as the caller
// has just been told. False when the directory does not exist as written.
bool ResolveLast(const std::string& literal, bool literalAbsent, std::string* host) {
  size_t slash = literal.find_last_of('/');
  std::string dir =
      slash == std::string::npos ? std::string() : literal.substr(0, slash + 1);
  std::string_view last = std::string_view(literal).substr(dir.size());
  if (last.empty() || last == "." || last == "..") return false;
  // The directory's own status (a link to one is left to the walk), which
  // also tells its listing whether it is still current.
  std::string dirArg = dir.empty() ? "." : dir.size() == 1 ? dir : dir.substr(0, slash);
  struct stat st;
  if (lstat(dirArg.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::string found;
  Listed listed = LookUpListed(dir, last, &found, &st);
  if (listed == Listed::kUnlisted) found = FindCaseless(dir, last);
  *host = found.empty() ? literal : dir + found;
  return true;
}

// The host path of the directory |dir|, ending in "/" ("./" for the current
// one). When it exists as written, its status is in |st| and |*known| true:
// one status call for both.
std::string DirectoryHostPath(std::string_view dir, struct stat* st, bool* known) {
  std::string_view bare = WithoutDrive(dir);
  std::string host = bare.empty() ? std::string() : LiteralPath(bare);
  if (!host.empty() && host.back() != '/') host += '/';
  *known = !host.empty() && ::stat(host.c_str(), st) == 0 && S_ISDIR(st->st_mode);
  if (*known) return host;
  host = HostPath(dir);
  if (host.empty()) host = ".";
  if (host.back() != '/') host += '/';
  return host;
}

// HostPath; |literalAbsent| as for ResolveLast.
std::string Resolve(std::string_view path, bool literalAbsent) {
  const bool given = !path.empty();
  path = WithoutDrive(path);
  std::string literal = LiteralPath(path);
  if (!literal.empty()) {
    struct stat st;
    // Every component an exact match: one status call answers for all.
    if (!literalAbsent && lstat(literal.c_str(), &st) == 0)
      return WithEndSeparator(literal, path);
    std::string host;
    if (ResolveLast(literal, literalAbsent, &host)) return WithEndSeparator(host, path);
  }
  std::string host;
  if (!path.empty() && IsDosSeparator(path.front())) host = "/";
  bool lookup = true;  // false once a component does not exist
  size_t i = 0;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !IsDosSeparator(path[j])) ++j;
    std::string comp(path.substr(i, j - i));
    i = j + 1;
    if (comp.empty()) continue;
    std::string dir = host;
    if (!host.empty() && host.back() != '/') host += '/';
    if (lookup && comp != "." && comp != "..") {
      struct stat st;
      if (lstat((host + comp).c_str(), &st) != 0) {
        std::string found;
        Listed listed = LookUpListed(dir, comp, &found);
        if (listed == Listed::kUnlisted) found = FindCaseless(dir, comp);
        if (found.empty()) {
          lookup = false;
        } else {
          comp = found;
        }
      }
    }
    host += comp;
  }
  if (host.empty() && given) host = ".";
  return WithEndSeparator(host, path);
}

// After the operation on |first| (FirstTry) failed with |error|: the host
// path to retry on, or empty when it is |first| itself, so that a retry
// would only fail the same way.
std::string RetryPath(std::string_view path, const std::string& first, int error) {
  std::string host = Resolve(path, error == ENOENT);
  return host == first ? std::string() : host;
}

// Set once the kernel refused to leave an access time alone (a file of
// another owner): the reads that follow mark it like any other.
bool g_noAtimeRefused = false;

int OpenHost(const std::string& host, int flags) {
  int fd = ::open(host.c_str(), flags, 0666);
  if (fd < 0 && errno == EPERM && (flags & O_NOATIME) != 0) {
    g_noAtimeRefused = true;
    fd = ::open(host.c_str(), flags & ~O_NOATIME, 0666);
  }
  return fd;
}

// Runs |call| on the host path of |path|: first on |path| as written, and
// again on the host path when that differs and the first call failed. The
// path it was last run on in |host|; false with errno set when it failed.
// |alone|: |path| is the only path of the call, so that ENOENT tells that it
// names nothing as written.
template <typename Call>
bool OnHostPath(std::string_view path, bool alone, std::string* host, Call call) {
  *host = FirstTry(path);
  if (host->empty()) {
    *host = HostPath(path);
    return call(*host);
  }
  if (call(*host)) return true;
  const int error = errno;
  std::string retry = RetryPath(path, *host, alone ? error : 0);
  if (retry.empty()) {
    errno = error;
    return false;
  }
  *host = std::move(retry);
  return call(*host);
}

}  // namespace

std::string HostPath(std::string_view path) { return Resolve(path, false); }

int DosErrno() { return g_errno; }

namespace {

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
  errno = g_errno;
  if (!link) return;
  for (const std::string& known : RefusedLinks()) {
    if (DosNameEqual(known, path)) return;
  }
  RefusedLinks().emplace_back(path);
}

}  // namespace

const std::vector<std::string>& DosRefusedLinks() { return RefusedLinks(); }

// ---------------------------------------------------------------------------
// DosFile

std::unique_ptr<DosFile> DosFile::Open(std::string_view path, OpenMode mode,
                                       FileKind kind, Links links) {
  if (int error = TakeFault(FileOp::kOpen, path)) {
    Fail(error);
    return nullptr;
  }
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
    if (g_errno == ELOOP && (flags & O_NOFOLLOW) != 0) NoteRefusedLink(path, host);
    return nullptr;
  }
  if (flags & O_CREAT) NoteCreated(host, DT_REG);
  // The kernel refuses a directory for writing; one opened for reading is
  // refused here. A plain file read to its end needs no last read that
  // finds nothing.
  bool regular = mode == OpenMode::kReadListed;
  if (mode == OpenMode::kRead) {
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (known && S_ISDIR(st.st_mode)) {
      ::close(fd);
      Fail(EISDIR);
      return nullptr;
    }
    // Files of the kernel's own (in /proc) have no size and may give their
    // text in pieces; the rule holds for files of real data only.
    regular = known && S_ISREG(st.st_mode) && st.st_size > 0;
  }
  std::unique_ptr<DosFile> f(new DosFile);
  f->fd_ = fd;
  f->regular_ = regular;
  f->text_ = kind == FileKind::kText;
  f->append_ = mode == OpenMode::kAppend;
  f->path_ = std::string(path);
  return f;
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
  rpos_ = rend_ = buf_.get() + 1;
  ssize_t n = ReadDisk(rpos_, bufSize_);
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

void DosFile::Ungetc(int c) {
  if (c < 0) return;
  if (wpos_ != nullptr) return;  // not while writing, as in stdio
  EnsureBuffer();
  if (rpos_ == nullptr) rpos_ = rend_ = buf_.get() + 1;
  // Refill always leaves byte 0 free, so there is room for one byte.
  if (rpos_ > buf_.get()) *--rpos_ = static_cast<unsigned char>(c);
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
  auto* in = static_cast<const unsigned char*>(data);
  if (!text_) {
    if (size <= size_t(wend_ - wpos_)) {
      std::memcpy(wpos_, in, size);
      wpos_ += size;
      return true;
    }
    if (!FlushWrites()) return false;
    if (size >= bufSize_) return WriteThrough(in, size);
    std::memcpy(wpos_, in, size);
    wpos_ += size;
    return true;
  }
  // Text: the runs between line feeds are copied whole. When the buffer
  // has room for the text with every byte a line feed, nothing needs to be
  // checked on the way.
  const unsigned char* end = in + size;
  if (size <= size_t(wend_ - wpos_) / 2) {
    unsigned char* out = wpos_;
#if defined(__SSE2__)
    // Sixteen bytes at a time: each block is stored whole, and where it
    // holds a line feed the output goes on from there with CR LF.
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - in >= 16 && wend_ - out >= 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
      const int feeds = _mm_movemask_epi8(_mm_cmpeq_epi8(block, lf));
      if (feeds == 0) {
        in += 16;
        out += 16;
        continue;
      }
      const int at = __builtin_ctz(static_cast<unsigned>(feeds));
      out += at;
      *out++ = '\r';
      *out++ = '\n';
      in += at + 1;
    }
#endif
    while (in < end) {
      const auto* nl = static_cast<const unsigned char*>(std::memchr(in, '\n', end - in));
      const size_t run = size_t((nl != nullptr ? nl : end) - in);
      std::memcpy(out, in, run);
      out += run;
      in += run;
      if (nl == nullptr) break;
      *out++ = '\r';
      *out++ = '\n';
      ++in;
    }
    wpos_ = out;
    return true;
  }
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

bool DosFile::Seek(int64_t offset, int whence) {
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

// ---------------------------------------------------------------------------
// Operations on names

namespace {

// The status of |path|, one call of |op|; the host path it was taken of in
// |used| when not null.
bool StatPath(FileOp op, std::string_view path, struct stat* st,
              std::string* used = nullptr) {
  if (int error = TakeFault(op, path)) return Fail(error);
  // A status asks nothing of the kind of entry, so a directory named by a
  // separator at its end is tried as written too.
  std::string_view bare = WithoutDrive(path);
  std::string host =
      bare.empty() ? std::string() : WithEndSeparator(LiteralPath(bare), bare);
  if (host.empty()) {
    host = HostPath(path);
    if (::stat(host.c_str(), st) != 0) return FailFromErrno();
  } else if (::stat(host.c_str(), st) != 0) {
    const int error = errno;
    std::string retry = RetryPath(path, host, error);
    if (retry.empty()) return Fail(error);
    host = std::move(retry);
    if (::stat(host.c_str(), st) != 0) return FailFromErrno();
  }
  if (used != nullptr) *used = std::move(host);
  return true;
}

// The status of the entry |path| itself, a symbolic link in its last
// component not followed; one call of |op|.
bool LinkStatus(FileOp op, std::string_view path, struct stat* st) {
  if (int error = TakeFault(op, path)) return Fail(error);
  std::string host;
  if (!OnHostPath(path, true, &host,
                  [&](const std::string& h) { return ::lstat(h.c_str(), st) == 0; }))
    return FailFromErrno();
  return true;
}

}  // namespace

bool DosExists(std::string_view path) {
  struct stat st;
  return StatPath(FileOp::kExists, path, &st);
}

bool DosIsDirectory(std::string_view path) {
  struct stat st;
  return StatPath(FileOp::kExists, path, &st) && S_ISDIR(st.st_mode);
}

std::optional<DosEntry> DosEntryOf(std::string_view path) {
  struct stat st;
  if (LinkStatus(FileOp::kExists, path, &st))
    return S_ISREG(st.st_mode) ? DosEntry::kPlainFile : DosEntry::kOther;
  if (g_errno == ENOENT || g_errno == ENOTDIR) return DosEntry::kNone;
  return std::nullopt;
}

bool DosIsWritable(std::string_view path) {
  struct stat st;
  std::string host;
  if (!StatPath(FileOp::kExists, path, &st, &host)) return false;
  int wanted = S_ISDIR(st.st_mode) ? W_OK | X_OK : W_OK;
  return ::access(host.c_str(), wanted) == 0;
}


bool DosRename(std::string_view from, std::string_view to) {
  if (int error = TakeFault(FileOp::kRename, from, to)) return Fail(error);
  std::string hostFrom;
  std::string hostTo = HostPath(to);
  if (!OnHostPath(from, false, &hostFrom, [&](const std::string& host) {
        return ::rename(host.c_str(), hostTo.c_str()) == 0;
      }))
    return FailFromErrno();
  NoteRemoved(hostFrom);
  NoteCreated(hostTo, DT_UNKNOWN);  // a file or a directory
  return true;
}

bool DosRenameNoReplace(std::string_view from, std::string_view to) {
  if (int error = TakeFault(FileOp::kRename, from, to)) return Fail(error);
  std::string hostFrom;
  std::string hostTo = HostPath(to);
  bool moved = OnHostPath(from, false, &hostFrom, [&](const std::string& host) {
    return ::renameat2(AT_FDCWD, host.c_str(), AT_FDCWD, hostTo.c_str(),
                       RENAME_NOREPLACE) == 0;
  });
  if (!moved) {
    if (errno != EINVAL && errno != ENOSYS) return FailFromErrno();
    // A file system without the flag: a link refuses an existing name too.
    if (::link(hostFrom.c_str(), hostTo.c_str()) != 0) return FailFromErrno();
    moved = ::unlink(hostFrom.c_str()) == 0;
  }
  if (moved) NoteRemoved(hostFrom);
  NoteCreated(hostTo, DT_UNKNOWN);  // a file or a directory
  return true;
}

bool DosLink(std::string_view from, std::string_view to) {
  if (int error = TakeFault(FileOp::kLink, from, to)) return Fail(error);
  std::string hostFrom;
  std::string hostTo = HostPath(to);
  if (!OnHostPath(from, false, &hostFrom, [&](const std::string& host) {
        return ::link(host.c_str(), hostTo.c_str()) == 0;
      }))
    return FailFromErrno();
  NoteCreated(hostTo, DT_REG);
  return true;
}

std::optional<DosFileId> DosIdentity(std::string_view path) {
  struct stat st;
  if (!StatPath(FileOp::kIdentity, path, &st)) return std::nullopt;
  return DosFileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

bool DosDelete(std::string_view path) {
  if (int error = TakeFault(FileOp::kDelete, path)) return Fail(error);
  std::string host;
  if (!OnHostPath(path, true, &host,
                  [](const std::string& h) { return ::unlink(h.c_str()) == 0; }))
    return FailFromErrno();
  NoteRemoved(host);
  return true;
}

std::optional<int64_t> DosFileLength(std::string_view path) {
  struct stat st;
  if (!StatPath(FileOp::kLength, path, &st)) return std::nullopt;
  return int64_t(st.st_size);
}

std::optional<time_t> DosModTime(std::string_view path) {
  struct stat st;
  if (!StatPath(FileOp::kGetTime, path, &st)) return std::nullopt;
  return st.st_mtime;
}

std::optional<time_t> DosPlainFileModTime(std::string_view path) {
  struct stat st;
  if (!LinkStatus(FileOp::kGetTime, path, &st) || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_mtime;
}

bool DosSetTimeStamp(std::string_view path, uint32_t stamp) {
  if (int error = TakeFault(FileOp::kSetTime, path)) return Fail(error);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = UnpackDosTime(stamp);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  std::string host;
  if (!OnHostPath(path, true, &host, [&](const std::string& h) {
        return ::utimensat(AT_FDCWD, h.c_str(), times, 0) == 0;
      }))
    return FailFromErrno();
  return true;
}

bool DosMakeDirectory(std::string_view path) {
  if (int error = TakeFault(FileOp::kMakeDir, path)) return Fail(error);
  std::string host = HostPath(path);
  if (::mkdir(host.c_str(), 0777) != 0) return FailFromErrno();
  NoteCreated(host, DT_DIR);
  return true;
}

std::optional<std::vector<std::string>> DosFindFiles(std::string_view dir,
                                                     std::string_view pattern) {
  if (int error = TakeFault(FileOp::kFindFiles, dir)) {
    Fail(error);
    return std::nullopt;
  }
  struct stat st;
  bool known = false;
  std::string host = DirectoryHostPath(dir, &st, &known);
  std::vector<ListedEntry> entries;
  if (!FindListed(host, pattern, &entries, known ? &st : nullptr)) {
    DirectoryReader d(host);
    std::string_view name;
    unsigned char type;
    while (d.Next(&name, &type)) {
      if (DosPatternMatch(pattern, name)) entries.push_back({std::string(name), type});
    }
    if (d.failed()) {
      FailFromErrno();
      return std::nullopt;
    }
  }
  std::vector<std::string> names;
  for (ListedEntry& e : entries) {
    if (e.name.empty() || e.name[0] == '.') continue;  // hidden, and . and ..
    // The entry's type saves a status call, except for links and file
    // systems that do not record it.
    if (e.type != DT_REG) {
      if (e.type != DT_LNK && e.type != DT_UNKNOWN) continue;
      const std::string path = host + e.name;
      if (e.type == DT_UNKNOWN && ::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        NoteType(path, IFTODT(st.st_mode));  // kept, for the next search
      else if (::stat(path.c_str(), &st) != 0)
        continue;
      if (!S_ISREG(st.st_mode)) continue;
    }
    names.push_back(std::move(e.name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void DosBypassListing(std::string_view dir) {
  struct stat st;
  bool known = false;
  std::string host = DirectoryHostPath(dir, &st, &known);
  BypassListing(host == "./" ? std::string() : host, known ? &st : nullptr);
}

void DosSettleListings() { SettleListings(); }

void DosTraceListings(bool on) { TraceListings(on); }

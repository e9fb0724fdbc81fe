#include "common/mail_append.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"

namespace {

// A lock older than this was left by a run that died.
constexpr time_t kStaleLockSeconds = 3600;
// How often a waiting append looks at the lock again.
constexpr useconds_t kPollMicros = 50 * 1000;

// The process id written in a lock file, or 0 when it holds none.
long ReadLockOwner(std::string_view lockPath) {
  auto in = DosFile::Open(lockPath, OpenMode::kRead, FileKind::kBinary);
  if (!in) return 0;
  char buf[32];
  size_t n = in->Read(buf, sizeof buf - 1);
  in->Close();
  buf[n] = '\0';
  long pid = 0;
  for (size_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
    pid = pid * 10 + (buf[i] - '0');
    if (pid > 1000000000L) return 0;
  }
  return pid;
}

// A lock is stale when it is older than an hour or names a process that no
// longer runs. Our own process id counts as stale too: a lock we hold is
// known to its holder and never waited for, so a lock with our id is a
// leftover of an earlier process that had the same id.
bool LockIsStale(std::string_view lockPath) {
  std::optional<time_t> mtime = DosModTime(lockPath);
  if (mtime && std::time(nullptr) - *mtime > kStaleLockSeconds) return true;
  long pid = ReadLockOwner(lockPath);
  if (pid <= 0) return false;  // being written right now, or not ours to judge
  if (pid == static_cast<long>(getpid())) return true;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

bool TakeLockFile(std::string_view lockPath) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(MailLockWaitSeconds());
  for (;;) {
    if (!DosExists(lockPath)) {
      auto lock = DosFile::CreateNew(lockPath, FileKind::kBinary);
      if (lock) {
        char pid[24];
        int n = std::snprintf(pid, sizeof pid, "%ld", static_cast<long>(getpid()));
        std::string text(pid, n);
        text += MailLineEnd();
        bool ok = lock->Write(text);
        ok = lock->Close() && ok;
        if (ok) return true;
        DosDelete(lockPath);
        return false;
      }
      // Another process created it between the test and the creation.
      if (!DosExists(lockPath)) return false;
    } else if (LockIsStale(lockPath)) {
      DosDelete(lockPath);
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(kPollMicros);
  }
}

void DropLockFile(std::string_view lockPath) { DosDelete(lockPath); }

namespace {

// Cuts |path| back to |length| bytes. An empty file is removed: it either
// did not exist before or held nothing, and a mail file that did not exist
// must not be left behind.
void CutBack(std::string_view path, int64_t length) {
  if (length == 0) {
    DosDelete(path);
    return;
  }
  auto file = DosFile::Open(path, OpenMode::kUpdate, FileKind::kBinary);
  if (!file) return;
  file->Truncate(length);
  file->Close();
}

AppendResult AppendBytes(std::string_view path, const std::string& bytes) {
  auto out = DosFile::Open(path, OpenMode::kAppend, FileKind::kBinary);
  if (!out) return AppendResult::kOpenFailed;
  std::optional<int64_t> before = out->Length();
  if (!before) {
    out->Close();
    return AppendResult::kOpenFailed;
  }
  // One buffer that holds the whole message, so that it reaches the disk in
  // one write.
  out->SetBuffer(bytes.size() > kStreamBuffer ? bytes.size() : kStreamBuffer);
  bool ok = out->Write(bytes);
  ok = out->Close() && ok;
  if (ok) return AppendResult::kOk;
  CutBack(path, *before);
  return AppendResult::kWriteFailed;
}

}  // namespace

std::string_view MailLineEnd() {
  const char* eol = std::getenv("KOVRAN_EOL");
  if (eol != nullptr && DosNameEqual(eol, "LF")) return "\n";
  return "\r\n";
}

std::string ToMailLineEnds(std::string_view text) {
  if (MailLineEnd() == "\n") return std::string(text);
  size_t lines = 0;
  for (const char *p = text.data(), *end = p + text.size();
       (p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr; ++p) {
    ++lines;
  }
  std::string out(text.size() + lines, '\0');
  char* o = out.data();
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
    size_t n = (nl != nullptr ? nl : end) - p;
    std::memcpy(o, p, n);
    o += n;
    p += n;
    if (nl != nullptr) {
      *o++ = '\r';
      *o++ = '\n';
      ++p;
    }
  }
  return out;
}

int MailLockWaitSeconds() {
  const char* wait = std::getenv("KOVRAN_LOCK_WAIT");
  if (wait != nullptr && *wait != '\0') {
    char* end = nullptr;
    long seconds = std::strtol(wait, &end, 10);
    if (*end == '\0' && seconds >= 0 && seconds <= 86400)
      return static_cast<int>(seconds);
  }
  return 120;
}

std::string WithoutControlBytes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F) c = '?';
  }
  return out;
}

AppendResult AppendLocked(std::string_view path, std::string_view message) {
  return AppendBytes(path, ToMailLineEnds(WithoutControlBytes(message)));
}

AppendResult AppendMailMessage(std::string_view path, std::string_view message) {
  const std::string lock = LockPathFor(path);
  if (!TakeLockFile(lock)) return AppendResult::kOpenFailed;
  AppendResult result = AppendLocked(path, message);
  DropLockFile(lock);
  return result;
}

#include "common/mail_append.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "common/byte_scan.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "common/mail_repair.h"
#include "common/names_look.h"

namespace {

// The locks that a host holds in another spelling (LockSpeltByHost).
std::vector<std::string>& LocksSpeltByHost() {
  static std::vector<std::string> locks;
  return locks;
}

bool IsSpeltByHost(std::string_view lockPath) {
  for (const std::string& lock : LocksSpeltByHost()) {
    if (lock == lockPath) return true;
  }
  return false;
}

// The lock and our temporary name beside it, taken exactly as written by
// every step on them: the lock is spelt as the file it guards (MAIL.IN ->
// MAIL.LCK, mail.in -> mail.lck), and looking a missing name up without
// regard to case would read the whole directory, at every step. A lock
// that the host spells otherwise (LockSpeltByHost) is looked up without
// regard to case, as any other name; the temporary name stays ours alone.
DosSpeltAsWritten LockNamesAsWritten(std::string_view lockPath) {
  const std::string temp = LockTempPathFor(lockPath, static_cast<long>(getpid()));
  if (IsSpeltByHost(lockPath)) return DosSpeltAsWritten({std::string_view(temp)});
  return DosSpeltAsWritten({lockPath, temp});
}

// A lock older than this was left by a run that died.
constexpr time_t kStaleLockSeconds = 3600;
// How often a waiting append looks at the lock again.
constexpr useconds_t kPollMicros = 50 * 1000;

// The whole content of a lock file, or nullopt when it cannot be read. A
// symbolic link at its name is not read: it is no lock of anyone's, and
// what it points to could name files for a run to "mend".
std::optional<std::string> ReadLockFile(std::string_view path) {
  auto in = DosFile::Open(path, OpenMode::kRead, FileKind::kBinary, Links::kRefuse);
  if (!in) return std::nullopt;
  std::string text;
  char buf[4096];
  for (size_t n; (n = in->Read(buf, sizeof buf)) > 0;) text.append(buf, n);
  bool ok = !in->Error();
  in->Close();
  if (!ok) return std::nullopt;
  return text;
}

// What a lock of ours holds: the process id on the first line, then one line
// "<length> <path>" for each mail file appended to under it, its length
// before the first append, followed by a TAB and the marker path for a
// batch (RecordInLock). A record is added in one write at the end of the
// lock, before the first append to its file; a last line without its line
// end is a record whose writing was cut short, before anything was appended
// to its file, and is ignored.
struct LockContent {
  long pid = 0;  // 0: not a lock of ours (the host's are empty)
  std::vector<LockRecord> records;
};

LockContent ParseLock(std::string_view text) {
  LockContent lock;
  size_t at = 0;
  auto nextLine = [&](std::string_view* line, bool whole) {
    if (at >= text.size()) return false;
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos && whole) return false;
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    *line = text.substr(at, end - at);
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    at = end + 1;
    return true;
  };
  std::string_view line;
  if (!nextLine(&line, false) || line.empty()) return lock;
  long pid = 0;
  for (char c : line) {
    if (c < '0' || c > '9' || pid > 1000000000L) return lock;
    pid = pid * 10 + (c - '0');
  }
  while (nextLine(&line, true)) {
    size_t space = line.find(' ');
    if (space == 0 || space == std::string_view::npos || space + 1 == line.size())
      return lock;
    int64_t length = 0;
    for (char c : line.substr(0, space)) {
      if (c < '0' || c > '9' || length > (int64_t{1} << 50)) return lock;
      length = length * 10 + (c - '0');
    }
    std::string_view path = line.substr(space + 1);
    std::string_view marker;
    if (size_t tab = path.find('\t'); tab != std::string_view::npos) {
      marker = path.substr(tab + 1);
      path = path.substr(0, tab);
    }
    lock.records.push_back({std::string(path), length, std::string(marker)});
  }
  lock.pid = pid;
  return lock;
}

// The first line of a lock of ours; records follow as files are appended to.
std::string LockText() {
  return std::to_string(static_cast<long>(getpid())) + std::string(MailLineEnd());
}

// Writes |text| as the new file |path|; a file of that name left by a dead
// process with our id is replaced.
bool WriteNewFile(const std::string& path, const std::string& text) {
  auto out = DosFile::CreateNew(path, FileKind::kBinary);
  if (!out && DosErrno() == EEXIST && DosDelete(path))
    out = DosFile::CreateNew(path, FileKind::kBinary);
  if (!out) return false;
  bool ok = out->Write(text);
  ok = out->Close() && ok;
  if (!ok) DosDelete(path);
  return ok;
}

// The locks this process holds, with what they record.
struct HeldLock {
  std::string lockPath;
  std::vector<LockRecord> records;
  bool damaged = false;  // an append could not be cut back: the lock stays
  // A record could not be written, and may stand half in the lock: nothing
  // more is recorded, so nothing more is appended, under this lock.
  bool recordFailed = false;
};
std::vector<HeldLock>& HeldLocks() {
  static std::vector<HeldLock> held;
  return held;
}
// Whether |a| and |b| name the same file: the callers pass the path they
// recorded, so the plain compare answers at once in the common case.
bool SamePath(std::string_view a, std::string_view b) {
  return a == b || DosNameEqual(a, b);
}
HeldLock* FindHeld(std::string_view lockPath) {
  for (HeldLock& h : HeldLocks()) {
    if (SamePath(h.lockPath, lockPath)) return &h;
  }
  return nullptr;
}
HeldLock* HolderOfFile(std::string_view path) {
  for (HeldLock& h : HeldLocks()) {
    for (const LockRecord& r : h.records) {
      if (SamePath(r.path, path)) return &h;
    }
  }
  return nullptr;
}

// A lock is stale when it is older than an hour or names a process that no
// longer runs. Our own process id counts as stale too: a lock we hold is
// known to its holder and never waited for, so a lock with our id is a
// leftover of an earlier process that had the same id.
bool LockIsStale(std::string_view lockPath, const LockContent& content) {
  std::optional<time_t> mtime = DosModTime(lockPath);
  if (mtime && std::time(nullptr) - *mtime > kStaleLockSeconds) return true;
  if (content.pid <= 0) return false;  // not ours to judge
  if (content.pid == static_cast<long>(getpid())) return true;
  return kill(static_cast<pid_t>(content.pid), 0) != 0 && errno == ESRCH;
}

LockHolder HolderOf(std::string_view lockPath, const std::string& text,
                    const LockContent& content) {
  LockHolder holder;
  holder.pid = content.pid;
  holder.empty = text.empty();
  if (std::optional<time_t> mtime = DosModTime(lockPath))
    holder.age = std::time(nullptr) - *mtime;
  return holder;
}

// Mends every file a stale lock of ours records, each tried twice: a batch
// whose marker is still there is cut off whole (CloseBatch).
bool RepairRecordedFiles(const LockContent& content) {
  for (const LockRecord& r : content.records) {
    if (!r.marker.empty()) {
      std::optional<bool> closed = CloseBatch(r.path, r.length, r.marker);
      if (!closed) return false;
      if (*closed) continue;
    }
    if (!RepairMailTail(r.path, r.length) && !RepairMailTail(r.path, r.length))
      return false;
  }
  return true;
}

}  // namespace

std::optional<LockHolder> ReadLockHolder(std::string_view lockPath) {
  const DosSpeltAsWritten exact = LockNamesAsWritten(lockPath);
  std::optional<std::string> text = ReadLockFile(lockPath);
  if (!text) return std::nullopt;
  return HolderOf(lockPath, *text, ParseLock(*text));
}

bool LockIsStale(std::string_view lockPath) {
  const DosSpeltAsWritten exact = LockNamesAsWritten(lockPath);
  std::optional<std::string> text = ReadLockFile(lockPath);
  return LockIsStale(lockPath, text ? ParseLock(*text) : LockContent{});
}

LockTake TakeLock(std::string_view lockPath, std::optional<LockHolder>* holder) {
  const DosSpeltAsWritten exact = LockNamesAsWritten(lockPath);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(MailLockWaitSeconds());
  // The lock is written under another name and linked to its own, so that
  // it never exists without its content, whenever the run is killed.
  const std::string temp = LockTempPathFor(lockPath, static_cast<long>(getpid()));
  if (holder != nullptr) holder->reset();
  std::optional<LockHolder> seen;  // the live lock last looked at
  for (;;) {
    if (!WriteNewFile(temp, LockText())) return LockTake::kBusy;
    const bool linked = DosLink(temp, lockPath);
    const int error = DosErrno();
    DosDelete(temp);
    if (linked) {
      HeldLocks().push_back({std::string(lockPath), {}, false});
      return LockTake::kTaken;
    }
    if (error != EEXIST) return LockTake::kBusy;
    std::optional<std::string> text = ReadLockFile(lockPath);
    // A link in the lock's place is never taken away: the sysop must see
    // to it.
    if (!text && DosErrno() == ELOOP) return LockTake::kBusy;
    if (text) {
      LockContent content = ParseLock(*text);
      if (LockIsStale(lockPath, content)) {
        if (!RepairRecordedFiles(content)) return LockTake::kRepairFailed;
        DosDelete(lockPath);
        continue;
      }
      seen = HolderOf(lockPath, *text, content);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      if (holder != nullptr) *holder = seen;
      return LockTake::kBusy;
    }
    usleep(kPollMicros);
  }
}

void LockSpeltByHost(std::string_view lockPath) {
  if (!IsSpeltByHost(lockPath)) LocksSpeltByHost().emplace_back(lockPath);
}

bool ClearStaleLock(std::string_view lockPath) {
  const DosSpeltAsWritten exact = LockNamesAsWritten(lockPath);
  std::optional<std::string> text = ReadLockFile(lockPath);
  if (!text) return true;
  LockContent content = ParseLock(*text);
  if (content.pid <= 0 || !LockIsStale(lockPath, content)) return true;
  if (!RepairRecordedFiles(content)) return false;
  DosDelete(lockPath);
  return true;
}

bool RecordInLock(std::string_view lockPath, std::string_view filePath,
                  std::string_view markerPath) {
  HeldLock* held = FindHeld(lockPath);
  if (held == nullptr || held->recordFailed) return false;
  for (const LockRecord& r : held->records) {
    if (SamePath(r.path, filePath)) return true;
  }
  int64_t length = 0;
  if (DosExists(filePath)) {
    std::optional<int64_t> known = DosFileLength(filePath);
    if (!known) return false;
    length = *known;
  }
  // Added at the end of the lock rather than by writing a new lock over the
  // old: the file system then has nothing to put on disk before the lock
  // is removed, which costs a run more than all its other lock work.
  std::string line = std::to_string(length) + " " + std::string(filePath);
  if (!markerPath.empty()) line += "\t" + std::string(markerPath);
  line += MailLineEnd();
  // The lock must still be there: a lock made anew would lack its first line.
  const DosSpeltAsWritten exact = LockNamesAsWritten(lockPath);
  std::unique_ptr<DosFile> out =
      DosFile::Open(lockPath, OpenMode::kUpdate, FileKind::kBinary, Links::kRefuse);
  bool ok = out != nullptr && out->Seek(0, SEEK_END) && out->Write(line);
  ok = out != nullptr && out->Close() && ok;
  if (!ok) {
    held->recordFailed = true;
    return false;
  }
  held->records.push_back({std::string(filePath), length, std::string(markerPath)});
  return true;
}

void DropLockFile(std::string_view lockPath) {
  std::vector<HeldLock>& held = HeldLocks();
  for (size_t i = 0; i < held.size(); ++i) {
    if (!DosNameEqual(held[i].lockPath, lockPath)) continue;
    // A mail file that still ends in half a message keeps the lock, so
    // that the host does not import it and the next run mends it.
    const bool damaged = held[i].damaged;
    held.erase(held.begin() + static_cast<long>(i));
    if (damaged) return;
    break;
  }
  const DosSpeltAsWritten exact = LockNamesAsWritten(lockPath);
  DosDelete(lockPath);
}

namespace {

// Cuts |path| back to |length| bytes. An empty file is removed: it either
// did not exist before or held nothing, and a mail file that did not exist
// must not be left behind.
bool CutBack(std::string_view path, int64_t length) {
  if (length == 0) return DosDelete(path) || DosErrno() == ENOENT;
  auto file = DosFile::Open(path, OpenMode::kUpdate, FileKind::kBinary, Links::kRefuse);
  if (!file) return false;
  bool ok = file->Truncate(length);
  return file->Close() && ok;
}

AppendResult AppendBytes(std::string_view path, std::string_view bytes) {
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
  if (!CutBack(path, *before) && !CutBack(path, *before)) {
    if (HeldLock* held = HolderOfFile(path)) held->damaged = true;
  }
  return AppendResult::kWriteFailed;
}

}  // namespace

std::optional<std::string> UnknownMailLineEnd() {
  const char* eol = std::getenv("KOVRAN_EOL");
  if (eol == nullptr || *eol == '\0' || DosNameEqual(eol, "LF") ||
      DosNameEqual(eol, "CRLF"))
    return std::nullopt;
  return std::string(eol);
}

std::string_view MailLineEnd() {
  const char* eol = std::getenv("KOVRAN_EOL");
  if (eol != nullptr && DosNameEqual(eol, "LF")) return "\n";
  return "\r\n";
}

namespace {

// |text| with each "\n" as CR LF.
std::string WithCrLf(std::string_view text) {
  size_t lines = 0;
  for (const char *p = text.data(), *end = p + text.size();
       (p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr; ++p) {
    ++lines;
  }
  std::string out(text.size() + lines, '\0');
  CopyWithCrLf(out.data(), text.data(), text.size());
  return out;
}

}  // namespace

std::string ToMailLineEnds(std::string_view text) {
  if (MailLineEnd() == "\n") return std::string(text);
  return WithCrLf(text);
}

std::string_view InMailForm(std::string_view text, std::string* room) {
  return InMailForm(text, room, MailLineEnd());
}

std::string_view InMailForm(std::string_view text, std::string* room,
                            std::string_view lineEnd) {
  const bool control = HasControlBytes(text);
  const bool crLf = lineEnd != "\n";
  if (!control && !crLf) return text;
  // The control bytes go first: a CR of the text must show, and no CR made
  // here may.
  std::string clean;
  if (control) {
    clean = WithoutControlBytes(text);
    text = clean;
  }
  *room = crLf ? WithCrLf(text) : std::move(clean);
  return *room;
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
    if (IsControlByte(c)) c = '?';
  }
  return out;
}

std::string_view WithoutControlBytes(std::string_view text, std::string* copy) {
  if (!HasControlBytes(text)) return text;
  *copy = WithoutControlBytes(text);
  return *copy;
}

bool LockedFileDamaged(std::string_view path) {
  HeldLock* held = HolderOfFile(path);
  return held != nullptr && held->damaged;
}

void MarkLockedFileDamaged(std::string_view path) {
  if (HeldLock* held = HolderOfFile(path)) held->damaged = true;
}

AppendResult AppendLocked(std::string_view path, std::string_view message) {
  if (HeldLock* held = HolderOfFile(path); held != nullptr && held->damaged)
    return AppendResult::kWriteFailed;
  std::string room;
  return AppendBytes(path, InMailForm(message, &room));
}

AppendResult AppendMailMessage(std::string_view path, std::string_view message) {
  const std::string lock = LockPathFor(path);
  switch (TakeLock(lock)) {
    case LockTake::kTaken:
      break;
    case LockTake::kBusy:
      return AppendResult::kOpenFailed;
    case LockTake::kRepairFailed:
      return AppendResult::kWriteFailed;
  }
  if (!RecordInLock(lock, path)) {
    DropLockFile(lock);
    return AppendResult::kOpenFailed;
  }
  AppendResult result = AppendLocked(path, message);
  DropLockFile(lock);
  return result;
}

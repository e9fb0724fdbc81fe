/*
 * Decides whether a call of the file layer goes ahead, fails with an errno value, or stops or ends
 * the process. Entries from KOVRAN_FAULTS and from InjectFault join one list; TakeFault counts
 * down those that match a call and removes the ones that come due. The list and counters are
 * process-wide and take no lock, so calls must not overlap between threads.
 */
#include "common/fault_seam.h"

#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/dos_path.h"

namespace {

struct Fault {
  FileOp op;      // FileOp::kCount: any operation
  int countdown;  // calls left until this one fails (1 = the next)
  int error;      // kFaultKill: the process ends instead
  std::string nameFilter;
  int64_t killAfter = -1;  // for a write that kills: the bytes written first
};

// Written when TakeFault picks an error and left alone when a call goes ahead, so it means
// something only right after a kFaultKill result.
int64_t g_killAfter = -1;
long g_calls = 0;

std::vector<Fault>& Faults() {
  static std::vector<Fault> faults;
  return faults;
}

// ParseOp turns a position here into a FileOp, so the order must follow the enum; the assertion
// below checks only the count.
constexpr const char* kOpNames[] = {
    "open",   "read",   "write",   "seek",    "truncate", "lock",    "rename", "delete",
    "exists", "length", "gettime", "settime", "makedir",  "findfiles", "link", "identity",
};
static_assert(sizeof kOpNames / sizeof kOpNames[0] == size_t(FileOp::kCount));

struct ErrorName {
  const char* name;
  int value;
};
constexpr ErrorName kErrorNames[] = {
    {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EXDEV", EXDEV},   {"EIO", EIO},
    {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EEXIST", EEXIST}, {"EMFILE", EMFILE},
    {"EROFS", EROFS},   {"EISDIR", EISDIR}, {"ENOTDIR", ENOTDIR}, {"EBUSY", EBUSY},
    {"ENOMEM", ENOMEM}, {"EINVAL", EINVAL}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},
    {"ENOLCK", ENOLCK}, {"ENAMETOOLONG", ENAMETOOLONG},
};

// Empty fields are kept: a::b gives three strings and an empty text gives one. In the last field
// end is npos, and substr cuts the overlong length to what is left.
std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t end = s.find(sep, start);
    out.emplace_back(s.substr(start, end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

bool ParseOp(std::string_view word, FileOp* op) {
  if (DosNameEqual(word, "any")) {
    *op = FileOp::kCount;
    return true;
  }
  for (int i = 0; i < int(FileOp::kCount); ++i) {
    if (DosNameEqual(word, kOpNames[i])) {
      *op = FileOp(i);
      return true;
    }
  }
  return false;
}

// "KILL" ends the process at the call; "KILL@k" lets a write put its first
// k bytes on disk before.
bool ParseKill(const std::string& word, int* error, int64_t* killAfter) {
  if (word.size() < 4 || !DosNameEqual(word.substr(0, 4), "KILL")) return false;
  *error = kFaultKill;
  *killAfter = -1;
  if (word.size() == 4) return true;
  // KILL@ without digits is refused, since strtoll would read the empty rest as 0.
  if (word[4] != '@' || word.size() == 5) return false;
  char* end = nullptr;
  long long k = std::strtoll(word.c_str() + 5, &end, 10);
  if (*end != '\0' || k < 0) return false;
  *killAfter = k;
  return true;
}

bool ParseError(const std::string& word, int* error) {
  if (DosNameEqual(word, "STOP")) {
    *error = kFaultStop;
    return true;
  }
  for (const ErrorName& e : kErrorNames) {
    if (DosNameEqual(word, e.name)) {
      *error = e.value;
      return true;
    }
  }
  char* end = nullptr;
  long n = std::strtol(word.c_str(), &end, 10);
  if (word.empty() || *end != '\0' || n <= 0) return false;
  *error = int(n);
  return true;
}

// KOVRAN_FAULTS="op:nth:ERRNAME[:name],...". A malformed entry is named on
// standard error and ignored, so a mistyped test setting is seen at once.
void LoadEnvironmentFaults() {
  const char* env = std::getenv("KOVRAN_FAULTS");
  if (env == nullptr || *env == '\0') return;
  for (const std::string& entry : Split(env, ',')) {
    if (entry.empty()) continue;
    std::vector<std::string> f = Split(entry, ':');
    FileOp op;
    int error = 0;
    int64_t killAfter = -1;
    char* end = nullptr;
    long nth = f.size() >= 3 ? std::strtol(f[1].c_str(), &end, 10) : 0;
    // The field count comes first because the later tests index f. The entry
    // write:3:KILL@10:feed.out ends the process at the third write to feed.out, with 10 bytes of
    // it written.
    if (f.size() < 3 || f.size() > 4 || !ParseOp(f[0], &op) || end == nullptr ||
        *end != '\0' || nth < 1 ||
        !(ParseKill(f[2], &error, &killAfter) || ParseError(f[2], &error))) {
      std::fprintf(stderr, "KOVRAN_FAULTS: ignored entry \"%s\"\n", entry.c_str());
      continue;
    }
    Faults().push_back(
        {op, int(nth), error, f.size() == 4 ? f[3] : std::string(), killAfter});
  }
}

void PrintCalls() { std::fprintf(stderr, "KOVRAN_CALLS %ld\n", g_calls); }

// KOVRAN_COUNT_CALLS=1 prints the number of calls of the layer at exit, so
// that a test can fail or end each of them in turn.
void LoadOnce() {
  static bool loaded = false;
  if (!loaded) {
    loaded = true;
    LoadEnvironmentFaults();
    const char* count = std::getenv("KOVRAN_COUNT_CALLS");
    if (count != nullptr && *count == '1') std::atexit(PrintCalls);
  }
}

}  // namespace

void InjectFault(FileOp op, int nth, int error, std::string_view nameFilter) {
  LoadOnce();
  if (nth < 1) return;
  Faults().push_back({op, nth, error, std::string(nameFilter)});
}

void ClearFaults() {
  // Loading comes before the clearing; otherwise the next TakeFault would still bring in the
  // environment's faults.
  LoadOnce();
  Faults().clear();
}

static std::string_view LastComponent(std::string_view path) {
  size_t sep = LastDosSeparator(path);
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

int TakeFault(FileOp op, std::string_view path, std::string_view otherPath) {
  LoadOnce();
  ++g_calls;
  std::vector<Fault>& faults = Faults();
  if (faults.empty()) return 0;
  std::string_view last = LastComponent(path);
  std::string_view other = LastComponent(otherPath);
  int error = 0;
  for (size_t i = 0; i < faults.size();) {
    Fault& f = faults[i];
    // Every matching entry counts this call, even after an error is chosen. With
    // write:1:EIO,any:2:ENOSPC a first write fails with EIO and the call after it with ENOSPC.
    if ((f.op == op || f.op == FileOp::kCount) && (f.nameFilter.empty() || DosNameEqual(f.nameFilter, last) ||
                         (!other.empty() && DosNameEqual(f.nameFilter, other)))) {
      if (--f.countdown == 0) {
        if (f.error == kFaultKill && (f.killAfter < 0 || op != FileOp::kWrite)) {
          // SIGKILL runs no exit handlers and flushes no streams, so buffered standard output is
          // written out first.
          std::fflush(stdout);
          raise(SIGKILL);
        }
        if (f.error == kFaultStop) {
          std::fflush(stdout);
          // Erased before the stop, so the entry is already spent when SIGCONT resumes the
          // process; the next entry now stands at i, hence no ++i.
          faults.erase(faults.begin() + long(i));
          raise(SIGSTOP);
          continue;
        }
        // When several entries come due on one call, the earliest in the list wins and the others
        // are used up with it.
        if (error == 0) {
          error = f.error;
          g_killAfter = f.killAfter;
        }
        faults.erase(faults.begin() + long(i));
        continue;
      }
    }
    ++i;
  }
  return error;
}

int64_t FaultKillAfter() { return g_killAfter; }

long FileLayerCalls() { return g_calls; }

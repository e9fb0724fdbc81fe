#include "common/fault_seam.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/dos_path.h"

namespace {

struct Fault {
  FileOp op;
  int countdown;  // calls left until this one fails (1 = the next)
  int error;
  std::string nameFilter;
};

std::vector<Fault>& Faults() {
  static std::vector<Fault> faults;
  return faults;
}

constexpr const char* kOpNames[] = {
    "open",   "read",   "write",   "seek",    "truncate", "lock",    "rename", "delete",
    "exists", "length", "gettime", "settime", "makedir",  "findfiles",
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
  for (int i = 0; i < int(FileOp::kCount); ++i) {
    if (DosNameEqual(word, kOpNames[i])) {
      *op = FileOp(i);
      return true;
    }
  }
  return false;
}

bool ParseError(const std::string& word, int* error) {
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
    char* end = nullptr;
    long nth = f.size() >= 3 ? std::strtol(f[1].c_str(), &end, 10) : 0;
    if (f.size() < 3 || f.size() > 4 || !ParseOp(f[0], &op) || end == nullptr ||
        *end != '\0' || nth < 1 || !ParseError(f[2], &error)) {
      std::fprintf(stderr, "KOVRAN_FAULTS: ignored entry \"%s\"\n", entry.c_str());
      continue;
    }
    Faults().push_back({op, int(nth), error, f.size() == 4 ? f[3] : std::string()});
  }
}

void LoadOnce() {
  static bool loaded = false;
  if (!loaded) {
    loaded = true;
    LoadEnvironmentFaults();
  }
}

}  // namespace

void InjectFault(FileOp op, int nth, int error, std::string_view nameFilter) {
  LoadOnce();
  if (nth < 1) return;
  Faults().push_back({op, nth, error, std::string(nameFilter)});
}

void ClearFaults() {
  LoadOnce();
  Faults().clear();
}

static std::string_view LastComponent(std::string_view path) {
  size_t sep = LastDosSeparator(path);
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

int TakeFault(FileOp op, std::string_view path, std::string_view otherPath) {
  LoadOnce();
  std::vector<Fault>& faults = Faults();
  if (faults.empty()) return 0;
  std::string_view last = LastComponent(path);
  std::string_view other = LastComponent(otherPath);
  int error = 0;
  for (size_t i = 0; i < faults.size();) {
    Fault& f = faults[i];
    if (f.op == op && (f.nameFilter.empty() || DosNameEqual(f.nameFilter, last) ||
                         (!other.empty() && DosNameEqual(f.nameFilter, other)))) {
      if (--f.countdown == 0) {
        if (error == 0) error = f.error;
        faults.erase(faults.begin() + long(i));
        continue;
      }
    }
    ++i;
  }
  return error;
}

#include "common/host_path.h"

#include <sys/stat.h>

#include <vector>

#include "common/ascii_case.h"
#include "common/dir_listing.h"
#include "common/directory_reader.h"
#include "common/dos_path.h"

namespace dos_layer {

namespace {

int g_errno = 0;

// The paths whose last component is taken as written (DosSpeltAsWritten),
// few at a time: the path as written (LiteralPath), and its host path once
// its directories were resolved.
struct AsWritten {
  std::string literal;
  std::string host;
};
std::vector<AsWritten> g_asWritten;

AsWritten* FindAsWritten(const std::string& literal) {
  for (AsWritten& a : g_asWritten) {
    if (a.literal == literal) return &a;
  }
  return nullptr;
}

// The entry of |dir| named |name| exactly, else the first in byte order of
// those whose name equals it without regard to case; empty when none.
std::string FindCaseless(const std::string& dir, std::string_view name,
                         size_t sizeHint = 0) {
  DirectoryReader d(dir, sizeHint);
  std::string best;
  std::string_view entry;
  unsigned char type;
  while (d.Next(&entry, &type)) {
    if (entry == name) return std::string(name);
    if (DosNameEqual(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  return best;
}

// The entry of |dir| for |name| (the exact spelling, else the first in byte
// order of those equal to it without regard to case): looked up in the
// directory's listing, else, for a directory whose names are tried by
// their spellings (a download directory, which may hold more names than
// are worth keeping), as written, all upper case and all lower case, one
// status call each; else by one read of the directory, of which nothing
// but the best match so far is kept. Empty when none. All upper case is
// the first in byte order of a name's spellings, so only a name found in
// lower case where another mixed one exists differs from what a read of
// the directory finds. |dirStatus| as for LookUpListed.
std::string FindEntry(const std::string& dir, std::string_view name,
                      const struct stat* dirStatus) {
  std::string found;
  switch (LookUpListed(dir, name, &found, dirStatus)) {
    case Listed::kFound:
    case Listed::kMissing:
      return found;
    case Listed::kUnlisted:
      break;
    case Listed::kSpellings: {
      struct stat st;
      const std::string tries[] = {std::string(name), UpperAscii(name), LowerAscii(name)};
      for (size_t i = 0; i < 3; ++i) {
        const bool tried = (i > 0 && tries[i] == tries[0]) || (i == 2 && tries[2] == tries[1]);
        if (!tried && lstat((dir + tries[i]).c_str(), &st) == 0) return tries[i];
      }
      if (dirStatus == nullptr) break;
      // The several operations on one file (a look, its kind, the open)
      // read the directory once (see RememberSpelling).
      if (RememberedSpelling(*dirStatus, name, &found)) return found;
      found = FindCaseless(dir, name, size_t(dirStatus->st_size));
      RememberSpelling(*dirStatus, name, found);
      return found;
    }
  }
  return FindCaseless(dir, name);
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
  std::string found = FindEntry(dir, last, &st);
  *host = found.empty() ? literal : dir + found;
  return true;
}

// HostPath; |literalAbsent| as for ResolveLast.
std::string Resolve(std::string_view path, bool literalAbsent) {
  const bool given = !path.empty();
  path = WithoutDrive(path);
  std::string literal = LiteralPath(path);
  if (!literal.empty()) {
    if (AsWritten* a = g_asWritten.empty() ? nullptr : FindAsWritten(literal)) {
      // The directories are looked up as always; the name itself is not.
      if (a->host.empty()) {
        const size_t sep = LastDosSeparator(path);
        const std::string dir =
            sep == std::string_view::npos ? std::string() : Resolve(path.substr(0, sep + 1), false);
        RefreshListing(dir);
        a->host = dir + literal.substr(literal.find_last_of('/') + 1);
      }
      return WithEndSeparator(a->host, path);
    }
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
        std::string found = FindEntry(dir, comp, nullptr);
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

}  // namespace

bool Fail(int error) {
  g_errno = error;
  errno = error;
  return false;
}

bool FailFromErrno() { return Fail(errno); }

std::string_view WithoutDrive(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.remove_prefix(2);
  }
  return path;
}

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

std::string WithEndSeparator(std::string host, std::string_view path) {
  if (!path.empty() && IsDosSeparator(path.back()) && !host.empty() && host.back() != '/')
    host += '/';
  return host;
}

std::string FirstTry(std::string_view path) {
  path = WithoutDrive(path);
  if (path.empty() || IsDosSeparator(path.back())) return {};
  return LiteralPath(path);
}

std::string RetryPath(std::string_view path, const std::string& first, int error) {
  std::string host = Resolve(path, error == ENOENT);
  return host == first ? std::string() : host;
}

void TakeAsWritten(const std::string& literal) { g_asWritten.push_back({literal, {}}); }

void DropAsWritten(const std::string& literal) {
  for (size_t i = g_asWritten.size(); i-- > 0;) {
    if (g_asWritten[i].literal == literal) {
      g_asWritten.erase(g_asWritten.begin() + static_cast<long>(i));
      return;
    }
  }
}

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

}  // namespace dos_layer

std::string HostPath(std::string_view path) { return dos_layer::Resolve(path, false); }

int DosErrno() { return dos_layer::g_errno; }

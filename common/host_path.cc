#include "common/host_path.h"

#include <sys/stat.h>

#include "common/dir_listing.h"
#include "common/directory_reader.h"
#include "common/dos_path.h"

namespace dos_layer {

namespace {

int g_errno = 0;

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

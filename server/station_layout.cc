#include "server/station_layout.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "server/server_config.h"
#include "server/sysop_view.h"

namespace {

// Further up than any directory tree goes: the walk to the root stops here.
constexpr int kMostLevels = 256;

// A directory as it lies on disk: itself, when it exists, and the
// directories above it up to the root.
struct Ancestry {
  std::optional<DosFileId> self;
  std::vector<DosFileId> above;
};

std::optional<DosFileId> DirectoryIdentity(const std::string& path) {
  if (!DosIsDirectory(path)) return std::nullopt;
  return DosIdentity(path);
}

// The directories above are found by appending "..", which the system
// takes from the directory reached: a path through a symbolic link climbs
// from the directory the link points to.
Ancestry AncestryOf(const std::string& dir) {
  Ancestry ancestry;
  std::string at = OrCurrentDir(WithoutSeparator(dir));
  ancestry.self = DirectoryIdentity(at);
  std::optional<DosFileId> last = ancestry.self;
  if (!last) {
    at = OrCurrentDir(MailDirOf(at));
    last = DirectoryIdentity(at);
    if (!last) return ancestry;
    ancestry.above.push_back(*last);
  }
  for (int level = 0; level < kMostLevels; ++level) {
    at += "/..";
    std::optional<DosFileId> up = DosIdentity(at);
    if (!up || *up == *last) break;  // the root is its own parent
    ancestry.above.push_back(*up);
    last = up;
  }
  return ancestry;
}

bool Holds(const std::vector<DosFileId>& dirs, const std::optional<DosFileId>& dir) {
  return dir && std::find(dirs.begin(), dirs.end(), *dir) != dirs.end();
}

std::optional<WorkDirPlace> PlaceOf(const Ancestry& work, const Ancestry& other) {
  if (work.self && work.self == other.self) return WorkDirPlace::kSame;
  if (Holds(work.above, other.self)) return WorkDirPlace::kInside;
  if (Holds(other.above, work.self)) return WorkDirPlace::kHolds;
  return std::nullopt;
}

std::string_view NameOf(std::string_view path) {
  size_t sep = LastDosSeparator(path);
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

}  // namespace

std::string WithoutSeparator(const std::string& dir) {
  return dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir;
}

bool IsCurrentDirectory(const std::string& dir) {
  std::optional<DosFileId> id = DosIdentity(OrCurrentDir(WithoutSeparator(dir)));
  return id && id == DosIdentity(".");
}

std::vector<WorkDirClash> WorkDirClashes(const ServerConfig& config) {
  const Ancestry work = AncestryOf(config.workDir);
  std::vector<WorkDirClash> clashes;
  for (size_t i = 0; i < config.searchDirs.size(); ++i) {
    const std::string& dir = config.searchDirs[i];
    if (std::optional<WorkDirPlace> place = PlaceOf(work, AncestryOf(dir)))
      clashes.push_back({2, i, dir, *place});
  }
  const std::string mailDir = MailDirOf(config.mailPath);
  if (std::optional<WorkDirPlace> place = PlaceOf(work, AncestryOf(mailDir)))
    clashes.push_back({3, 0, mailDir, *place});
  return clashes;
}

std::vector<MailSpellings> MailSpellingsOf(const std::string& importPath) {
  const std::string dir = MailDirOf(importPath);
  std::vector<MailSpellings> files = {{importPath, {}}, {LockPathFor(importPath), {}}};
  // Both names have the same stem: one search finds them all.
  const std::string_view name = NameOf(importPath);
  const std::string pattern = std::string(name.substr(0, name.find_last_of('.'))) + ".*";
  std::optional<std::vector<std::string>> names =
      DosFindFiles(OrCurrentDir(dir), pattern);
  for (const std::string& entry : names.value_or(std::vector<std::string>())) {
    for (MailSpellings& file : files) {
      if (DosNameEqual(entry, NameOf(file.configured)))
        file.onDisk.push_back(dir + entry);
    }
  }
  return files;
}

std::string SpellingsText(const MailSpellings& spellings) {
  std::string text;
  const size_t n = spellings.onDisk.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) text += i + 1 == n ? " and " : ", ";
    text += spellings.onDisk[i];
  }
  return text;
}

std::string OtherSpelling(const MailSpellings& spellings) {
  if (spellings.onDisk.size() != 1) return "";
  const std::string_view configured = NameOf(spellings.configured);
  if (NameOf(spellings.onDisk[0]) == configured) return "";
  // A file system that does not tell case apart finds the name as written.
  if (NameOf(HostPath(spellings.configured)) == configured) return "";
  return spellings.onDisk[0];
}

std::string CaseTwinNote(const std::vector<std::string>& onDisk) {
  return SpellingsText({"", onDisk}) +
         " differ only in case: write option 3 of KOVRAN.CFG exactly as the host names "
         "its import file";
}


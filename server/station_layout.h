// How the station lies on disk: where the working directory lies against
// the download directories and the mail directory, and in which spellings
// the import file and its lock are there. Directories are compared as the
// directories they are on disk (device and inode), so that case, symbolic
// links, relative and absolute forms and separators make no difference; a
// directory that does not exist yet stands where a run would create it,
// below its parent.
#ifndef SERVER_STATION_LAYOUT_H_
#define SERVER_STATION_LAYOUT_H_

#include <cstddef>
#include <string>
#include <vector>

struct ServerConfig;

// How the working directory lies against another directory of the station.
enum class WorkDirPlace { kSame, kInside, kHolds };

// A directory of another option that the working directory is, lies
// inside or holds.
struct WorkDirClash {
  int option;            // 2: a download directory; 3: the mail directory
  size_t downloadIndex;  // for option 2, which one (from 0)
  std::string dir;       // as configured; "" for the current directory
  WorkDirPlace place;
};

// The download directories and the mail directory that the working
// directory is, lies inside or holds, in the order of the options.
std::vector<WorkDirClash> WorkDirClashes(const ServerConfig& config);

// Whether |dir| as configured names the current directory.
bool IsCurrentDirectory(const std::string& dir);

// The path of a configured directory (which ends in its separator) without
// that separator, as a run creates it.
std::string WithoutSeparator(const std::string& dir);

// One name of the mail files as the directory holds it.
struct MailSpellings {
  std::string configured;  // as option 3 gives it, or its lock
  // The directory of |configured| as written with each entry whose name
  // equals the name of |configured| without regard to case, in byte order.
  std::vector<std::string> onDisk;
  // Two entries whose names differ only in case: the host and kovran may
  // each take another one.
  bool twins() const { return onDisk.size() > 1; }
};

// The import file |importPath| and its lock, in this order: one search of
// their directory.
std::vector<MailSpellings> MailSpellingsOf(const std::string& importPath);

// The names of |spellings| on disk: "A and B", "A, B and C".
std::string SpellingsText(const MailSpellings& spellings);

// The one entry of |spellings| when its name is not spelt as configured
// and the file system tells case apart, so that a run finds the entry only
// while it is there and then creates the configured name; else "".
std::string OtherSpelling(const MailSpellings& spellings);

// For each run: the line (without line end) for a name of the mail files,
// the import file or its lock, that the mail directory holds in the two or
// more spellings |onDisk| (paths, in byte order), as the mail files see it
// under the lock (MailFiles::WhenCaseTwins).
std::string CaseTwinNote(const std::vector<std::string>& onDisk);

#endif  // SERVER_STATION_LAYOUT_H_

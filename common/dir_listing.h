// The listings of directories that the DOS file layer keeps for one process,
// so that a name asked for without regard to case, or a search by pattern,
// costs a look into memory instead of a read of the whole directory. A
// directory is listed once; the layer's own creates, renames and deletes
// keep its listing up to date, and a directory whose modification time
// changed underneath is listed again. Directories that other programs change
// while a run works (the mail directory) are registered to bypass the
// listings, and lock files always do. Only the file layer uses this.
#ifndef COMMON_DIR_LISTING_H_
#define COMMON_DIR_LISTING_H_

#include <string>
#include <string_view>
#include <vector>

enum class Listed { kFound, kMissing, kUnlisted };

// Looks up |name| in the directory |hostDir| (a host path; "" is the current
// directory): kFound with the name as on disk in |onDisk| (the exact
// spelling, else the first match without regard to case in byte order),
// kMissing when the directory holds no such name, kUnlisted when the
// directory has no listing to offer (unreadable, bypassed, or |name| is a
// lock file): the caller then asks the file system.
Listed LookUpListed(const std::string& hostDir, std::string_view name,
                    std::string* onDisk);

// One entry of a directory: its name and its dirent type (DT_REG, ...).
struct ListedEntry {
  std::string name;
  unsigned char type;
};

// The entries of |hostDir| that the DOS pattern |pattern| matches, in no
// particular order. False when the directory has no listing to offer.
bool FindListed(const std::string& hostDir, std::string_view pattern,
                std::vector<ListedEntry>* out);

// What the layer itself did to |hostPath|: created it (|type| as a dirent
// type), or removed it. A listing of its directory, if there is one, is
// brought up to date.
void NoteCreated(const std::string& hostPath, unsigned char type);
void NoteRemoved(const std::string& hostPath);

// Names in |hostDir| are always asked of the file system from now on.
void BypassListing(const std::string& hostDir);

// Writes a line on standard error for every directory listed, for the debug
// switch KOVRAN_DEBUG=listings.
void TraceListings(bool on);

#endif  // COMMON_DIR_LISTING_H_

// The listings of directories that the DOS file layer keeps for one process,
// so that a name asked for without regard to case, or a search by pattern,
// costs a look into memory instead of a read of the whole directory. A
// directory is listed once; the layer's own creates, renames and deletes
// keep its listing up to date, and a directory whose modification time
// changed underneath is listed again. Directories that other programs change
// while a run works (the mail directory) are registered to bypass the
// listings, and lock files always do. Only the file layer uses this.
//
// A change of our own in a directory looked up before costs no system call:
// it is booked to the listing last looked up under the same directory path
// and marked pending (a bypassed directory needs no booking), and the next
// lookup under that path takes the directory's times as they are then as
// its own; so does SettleListings, which an operation calls at its end. A
// change that another program makes to a listed directory between our last
// lookup there and the next lookup or settle after a change of ours
// therefore goes unseen until the directory changes underneath once more.
// The listed directories are the station's own working and converted
// directories, which only runs under the run lock change; those that others
// do change are bypassed, and so are the download directories, which may
// hold more names than are worth keeping: their names are tried by their
// spellings before the directory is read (kSpellings).
#ifndef COMMON_DIR_LISTING_H_
#define COMMON_DIR_LISTING_H_

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

// kSpellings: the directory keeps no listing and its names are looked up
// by their spellings first (BypassListing with |spellingsFirst|).
enum class Listed { kFound, kMissing, kUnlisted, kSpellings };

// Looks up |name| in the directory |hostDir| (a host path; "" is the current
// directory): kFound with the name as on disk in |onDisk| (the exact
// spelling, else the first match without regard to case in byte order),
// kMissing when the directory holds no such name, kUnlisted when the
// directory has no listing to offer (unreadable, bypassed, or |name| is a
// lock file): the caller then asks the file system; kSpellings likewise,
// trying the name's spellings before it reads the directory. |dirStatus|, when not
// null, is the status of |hostDir| that the caller has just taken (of the
// directory itself, not of a link to it); it spares the lookup its own.
Listed LookUpListed(const std::string& hostDir, std::string_view name,
                    std::string* onDisk, const struct stat* dirStatus = nullptr);

// One entry of a directory: its name and its dirent type (DT_REG, ...).
struct ListedEntry {
  std::string name;
  unsigned char type;
};

// The entries of |hostDir| that the DOS pattern |pattern| matches, in no
// particular order. False when the directory has no listing to offer.
// |dirStatus| as for LookUpListed.
bool FindListed(const std::string& hostDir, std::string_view pattern,
                std::vector<ListedEntry>* out, const struct stat* dirStatus = nullptr);

// The match |found| (empty: none) that a read of a directory looked up by
// its spellings (kSpellings), whose status is |dirStatus|, gave for |name|:
// the last one is kept, until the directory's times change or the layer
// itself creates or removes a name anywhere, so that the several operations
// on one file read the directory once.
void RememberSpelling(const struct stat& dirStatus, std::string_view name,
                      const std::string& found);
bool RememberedSpelling(const struct stat& dirStatus, std::string_view name,
                        std::string* found);

// The dirent type of |hostPath| as the layer learnt it from a status call,
// for an entry whose type the listing did not know (DT_UNKNOWN).
void NoteType(const std::string& hostPath, unsigned char type);

// What the layer itself did to |hostPath|: created it (|type| as a dirent
// type), or removed it. A listing of its directory, if there is one, is
// brought up to date.
void NoteCreated(const std::string& hostPath, unsigned char type);
void NoteRemoved(const std::string& hostPath);

// Takes the times of every listed directory with changes of ours pending,
// one status call each, so that a change by someone else from now on is
// seen.
void SettleListings();

// Brings the listing of |hostDir| up to date, as a lookup there would (it is
// read again only when the directory changed underneath), when the layer
// keeps one; nothing else. For a name taken as written, which is looked up
// in no listing, before the layer books its change to that name: the
// change must go to a listing of this directory, not to one of a removed
// directory whose number it took.
void RefreshListing(const std::string& hostDir);

// Names in |hostDir| are always asked of the file system from now on.
// |dirStatus| as for LookUpListed. With |spellingsFirst| a lookup there
// gives kSpellings: a directory too large to be kept in memory (a download
// directory), whose names are found by trying spellings before it is read.
void BypassListing(const std::string& hostDir, const struct stat* dirStatus = nullptr,
                   bool spellingsFirst = false);

// A look at a few names of a directory that bypasses the listings, for as
// long as nobody else adds or removes those names there (the mail files,
// while the import lock is held). The directory |hostDir|, whose status is
// |dirStatus|, is read once, keeping only the entries that equal one of
// |names| without regard to case; until EndNamesLook every lookup of one of
// these names there (LookUpListed) is answered from what was kept, and the
// layer's own creates and removes of them are booked to it. The look's
// number, or 0 when the directory cannot be read (nothing is then answered
// from memory).
int BeginNamesLook(const std::string& hostDir, const struct stat& dirStatus,
                   const std::vector<std::string>& names);
void EndNamesLook(int look);
// The spelling on disk of |name|, one of the names of |look|: |name| itself
// when the directory holds it so, else the first in byte order of those
// equal to it without regard to case. False when it holds none, or |name|
// is none of the look's names.
bool NamesLookSpelling(int look, std::string_view name, std::string* onDisk);
// Every spelling on disk of |name|, one of the names of |look|, in no
// particular order; none when it holds none.
std::vector<std::string> NamesLookSpellings(int look, std::string_view name);

// Writes a line on standard error for every directory listed, for the debug
// switch KOVRAN_DEBUG=listings.
void TraceListings(bool on);

// Everything above forgotten, as at the start of a process.
void ForgetListings();

#endif  // COMMON_DIR_LISTING_H_

// One read of a directory that other programs change (the mail directory)
// for many names asked at once, instead of one read of it for each name
// that does not exist as written.
//
//   DosNamesLook look(dir, {"MAIL.IN", "MAIL.000", ...});  // under the lock
//   if (look.Exists("MAIL.000")) ...
//
// While the look lives, every operation of the file layer that looks up one
// of its names in the directory is answered from it, and the layer's own
// creates, renames and deletes of them are booked to it: it must live only
// as long as nobody else adds or removes those names there.
#ifndef COMMON_NAMES_LOOK_H_
#define COMMON_NAMES_LOOK_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos_file.h"

class DosNamesLook {
 public:
  // |dir| as the layer's paths write it, "" or ending in a separator.
  DosNamesLook(std::string_view dir, const std::vector<std::string>& names);
  ~DosNamesLook();
  DosNamesLook(const DosNamesLook&) = delete;
  DosNamesLook& operator=(const DosNamesLook&) = delete;

  // DosExists(dir + name) and DosEntryOf(dir + name) for one of the names:
  // one call of FileOp::kExists each, as those, and a status call only when
  // the directory holds the name in some spelling.
  bool Exists(std::string_view name) const;
  std::optional<DosEntry> EntryOf(std::string_view name) const;

  // The plain files (a symbolic link counts by what it points to) whose
  // names equal |name|, one of the names, without regard to case, as dir +
  // entry in byte order, when the directory holds two or more; else none.
  // A status call for each only then; no operation of the layer's.
  std::vector<std::string> CaseTwins(std::string_view name) const;
  // The entries whose names equal |name|, one of the names, without regard
  // to case, of whatever kind, as they are spelt there, in byte order; none
  // when the directory could not be read.
  std::vector<std::string> Spellings(std::string_view name) const;

 private:
  std::string dir_;   // as given
  std::string host_;  // its host path, ending in "/"
  int look_ = 0;      // 0: the directory could not be read
};

// Names that the file layer takes exactly as written while this lives: a
// name that does not exist so is missing, never looked up without regard to
// case in its directory (which would read the directory). For files only
// this program creates in the spelling it gives them, such as the lock of
// the mail files and its temporary name:
//
//   DosSpeltAsWritten exact({lockPath, tempPath});
//
// Every operation of the layer on these paths is then the one on the path
// as written; a spelling of another case beside it is another file.
class DosSpeltAsWritten {
 public:
  explicit DosSpeltAsWritten(const std::vector<std::string_view>& paths);
  ~DosSpeltAsWritten();
  DosSpeltAsWritten(const DosSpeltAsWritten&) = delete;
  DosSpeltAsWritten& operator=(const DosSpeltAsWritten&) = delete;

 private:
  std::vector<std::string> literals_;  // the host paths as written
};

#endif  // COMMON_NAMES_LOOK_H_

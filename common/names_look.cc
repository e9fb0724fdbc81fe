/*
 * Answers questions about a set of names in one directory from a single look begun in the
 * constructor and ended in the destructor. A query turns the name into its spelling on disk
 * through the look, then makes a status call on the host directory plus that spelling. Without a
 * look, Exists and EntryOf go through the file layer path by path, while the spelling lists come
 * back empty. A second class registers paths to be taken as written for its own lifetime.
 */
#include "common/names_look.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "common/dir_listing.h"
#include "common/fault_seam.h"
#include "common/host_path.h"

using dos_layer::DirectoryHostPath;
using dos_layer::Fail;
using dos_layer::FailFromErrno;
using dos_layer::LiteralPath;
using dos_layer::WithoutDrive;

DosNamesLook::DosNamesLook(std::string_view dir, const std::vector<std::string>& names)
    : dir_(dir) {
  struct stat st;
  bool known = false;
  host_ = DirectoryHostPath(dir, &st, &known);
  // A failed status call leaves look_ at 0, which the methods test before they use host_.
  if (!known && ::stat(host_.c_str(), &st) != 0) return;
  look_ = BeginNamesLook(host_ == "./" ? std::string() : host_, st, names);
}

DosNamesLook::~DosNamesLook() {
  if (look_ != 0) EndNamesLook(look_);
}

// The fault seam tells paths apart by their last component only: the name
// stands for the path.
bool DosNamesLook::Exists(std::string_view name) const {
  if (look_ == 0) return DosExists(dir_ + std::string(name));
  if (int error = TakeFault(FileOp::kExists, name)) return Fail(error);
  // The spelling that a lookup of the name would find: the name as
  // written, else the first of its other spellings in byte order.
  std::string onDisk;
  if (!NamesLookSpelling(look_, name, &onDisk)) return Fail(ENOENT);
  struct stat st;
  // stat follows links, so a dangling link counts as missing here, while EntryOf, with lstat,
  // gives kOther for it.
  return ::stat((host_ + onDisk).c_str(), &st) == 0 || FailFromErrno();
}

std::optional<DosEntry> DosNamesLook::EntryOf(std::string_view name) const {
  if (look_ == 0) return DosEntryOf(dir_ + std::string(name));
  int error = TakeFault(FileOp::kExists, name);
  std::string onDisk;
  struct stat st;
  if (error == 0 && !NamesLookSpelling(look_, name, &onDisk)) error = ENOENT;
  if (error == 0 && ::lstat((host_ + onDisk).c_str(), &st) != 0) error = errno;
  if (error == 0) return S_ISREG(st.st_mode) ? DosEntry::kPlainFile : DosEntry::kOther;
  // Reached for a missing name too: kNone and nullopt both pass their error to Fail first.
  Fail(error);
  if (error == ENOENT || error == ENOTDIR) return DosEntry::kNone;
  return std::nullopt;
}

std::vector<std::string> DosNamesLook::CaseTwins(std::string_view name) const {
  std::vector<std::string> twins;
  if (look_ == 0) return twins;
  std::vector<std::string> spellings = NamesLookSpellings(look_, name);
  if (spellings.size() < 2) return twins;
  std::sort(spellings.begin(), spellings.end());
  for (const std::string& spelling : spellings) {
    struct stat st;
    if (::stat((host_ + spelling).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      twins.push_back(dir_ + spelling);
  }
  // The earlier test counted spellings of every kind: a file MAIL.IN beside a directory mail.in
  // passes it but leaves one plain file, hence no twins.
  if (twins.size() < 2) twins.clear();
  return twins;
}

std::vector<std::string> DosNamesLook::Spellings(std::string_view name) const {
  if (look_ == 0) return {};
  std::vector<std::string> spellings = NamesLookSpellings(look_, name);
  std::sort(spellings.begin(), spellings.end());
  return spellings;
}

DosSpeltAsWritten::DosSpeltAsWritten(const std::vector<std::string_view>& paths) {
  for (std::string_view path : paths) {
    literals_.push_back(LiteralPath(WithoutDrive(path)));
    dos_layer::TakeAsWritten(literals_.back());
  }
}

DosSpeltAsWritten::~DosSpeltAsWritten() {
  // Drops the very strings that were registered, without working the paths out again.
  for (const std::string& literal : literals_) dos_layer::DropAsWritten(literal);
}

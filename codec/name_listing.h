// The files of one directory that share a base name, listed once. A file
// that is asked for without regard to case costs the file layer a search of
// the whole directory; a decode asks for hundreds of part names, so it looks
// them up here instead, with the same rule: the exact spelling wins, else the
// first match in byte order. The files found are opened and deleted through
// the directory held open (DosDirectory), by the names they have on disk.
#ifndef CODEC_NAME_LISTING_H_
#define CODEC_NAME_LISTING_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos_file.h"

class NameListing {
 public:
  // Lists the files of |dir| whose names match the DOS pattern |pattern|.
  NameListing(std::string_view dir, std::string_view pattern);

  // The path of the file |name| in the directory, spelled as on disk; |name|
  // as given when the listing could not be read (the file layer then finds
  // it). Empty when the listing shows no such file.
  std::string Path(std::string_view name) const;
  // Whether the file |name| exists (asked of the file layer when the listing
  // could not be read).
  bool Has(std::string_view name) const;
  // Whether the names come from the listing: each then named a plain file.
  bool listed() const { return listed_; }

  // DosFile::Open(Path(name), mode, kind), and DosDelete(Path(name)): with
  // the listing read, through the directory held open, and failing with no
  // call of the file layer when the listing shows no such file.
  std::unique_ptr<DosFile> Open(std::string_view name, OpenMode mode,
                                FileKind kind) const;
  bool Delete(std::string_view name) const;

 private:
  // The name on disk that |name| stands for, or null (listed_ only).
  const std::string* Find(std::string_view name) const;

  std::string dir_;
  bool listed_ = false;
  std::vector<std::string> names_;  // in no particular order
  // Indexes into |names_| plus one (0: free), hashed by the name without
  // regard to case; a power of two long, at most half full.
  std::vector<uint32_t> slots_;
  std::vector<uint32_t> hashes_;  // FoldedHash of each name
  // Whether each name is the only one of its spelling without regard to case.
  std::vector<bool> alone_;
  // The directory held open, from the first Open or Delete with the
  // listing read.
  mutable std::unique_ptr<DosDirectory> handle_;
  const DosDirectory& Handle() const;
};

// The part names of one stem, each made once, when first asked for:
// Name(part, partCount) is PartName(stem, part, partCount)
// (common/file_names.h), for every part and count.
class PartNameTable {
 public:
  explicit PartNameTable(std::string_view stem) : stem_(stem) {}
  const std::string& Name(int part, int partCount);

 private:
  std::string stem_;
  std::string single_;                  // the one-part name
  std::array<std::string, 256> parts_;  // by the low byte of the part number
};

#endif  // CODEC_NAME_LISTING_H_

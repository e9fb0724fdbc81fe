// The files of one directory that share a base name, listed once. A file
// that is asked for without regard to case costs the file layer a search of
// the whole directory; a decode asks for hundreds of part names, so it looks
// them up here instead, with the same rule: the exact spelling wins, else the
// first match in byte order.
#ifndef CODEC_NAME_LISTING_H_
#define CODEC_NAME_LISTING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

 private:
  std::string dir_;
  bool listed_ = false;
  std::vector<std::string> names_;  // in byte order
  // Indexes into |names_| plus one (0: free), hashed by the name without
  // regard to case; a power of two long, at most half full.
  std::vector<uint32_t> slots_;
};

#endif  // CODEC_NAME_LISTING_H_

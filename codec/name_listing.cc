/*
 * Answers lookups by name from a directory listing taken once, through a hash table with linear
 * probing. The constructor fills the table and Path searches it; without a listing, Path hands the
 * name back under the directory and Has asks the file layer.
 */
#include "codec/name_listing.h"

#include "common/dos_file.h"
#include "common/folded_name.h"

NameListing::NameListing(std::string_view dir, std::string_view pattern) : dir_(dir) {
  auto found = DosFindFiles(dir, pattern);
  if (!found) return;
  listed_ = true;
  names_ = std::move(*found);
  size_t size = 16;
  while (size < 2 * names_.size()) size *= 2;
  slots_.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t i = 0; i < names_.size(); ++i) {
    // The table keeps free slots, so this probe and the one in Path both come to an end.
    size_t at = FoldedHash(names_[i]) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<uint32_t>(i + 1);
  }
}

std::string NameListing::Path(std::string_view name) const {
  if (!listed_) return dir_ + std::string(name);
  // Exact case wins, else the first in byte order of the names equal
  // without regard to case.
  const size_t mask = slots_.size() - 1;
  uint32_t first = 0;
  for (size_t at = FoldedHash(name) & mask; slots_[at] != 0; at = (at + 1) & mask) {
    const uint32_t e = slots_[at];
    const std::string& n = names_[e - 1];
    if (!EqualFolded(n, name)) continue;
    if (n == name) return dir_ + n;
    // Entries follow the byte order of |names_|, so the smaller one is the earlier name.
    if (first == 0 || e < first) first = e;
  }
  return first == 0 ? std::string() : dir_ + names_[first - 1];
}

bool NameListing::Has(std::string_view name) const {
  if (!listed_) return DosExists(dir_ + std::string(name));
  return !Path(name).empty();
}

#include "codec/name_listing.h"

#include <algorithm>

#include "common/ascii_case.h"
#include "common/dos_file.h"

NameListing::NameListing(std::string_view dir, std::string_view pattern) : dir_(dir) {
  auto found = DosFindFiles(dir, pattern);
  if (!found) return;
  listed_ = true;
  names_ = std::move(*found);  // in byte order
  // The lower-case forms are made once, so that sorting and every lookup
  // compare plain bytes.
  keys_.reserve(names_.size());
  for (size_t i = 0; i < names_.size(); ++i)
    keys_.push_back({LowerAscii(names_[i]), static_cast<uint32_t>(i)});
  std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) {
    int c = a.folded.compare(b.folded);
    return c != 0 ? c < 0 : a.index < b.index;
  });
}

std::string NameListing::Path(std::string_view name) const {
  if (!listed_) return dir_ + std::string(name);
  // Exact case wins, else the first in byte order of the names equal
  // without regard to case.
  const std::string folded = LowerAscii(name);
  auto first =
      std::lower_bound(keys_.begin(), keys_.end(), folded,
                       [](const Key& k, const std::string& f) { return k.folded < f; });
  if (first == keys_.end() || first->folded != folded) return std::string();
  for (auto it = first; it != keys_.end() && it->folded == folded; ++it) {
    if (names_[it->index] == name) return dir_ + names_[it->index];
  }
  return dir_ + names_[first->index];
}

bool NameListing::Has(std::string_view name) const {
  if (!listed_) return DosExists(dir_ + std::string(name));
  return !Path(name).empty();
}

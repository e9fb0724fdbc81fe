#include "codec/name_listing.h"

#include <algorithm>

#include "common/ascii_case.h"
#include "common/dos_file.h"

namespace {

}  // namespace

NameListing::NameListing(std::string_view dir, std::string_view pattern) : dir_(dir) {
  auto found = DosFindFiles(dir, pattern);
  if (!found) return;
  listed_ = true;
  names_ = std::move(*found);
  for (const std::string& name : names_) lower_.emplace(LowerAscii(name), name);
}

std::string NameListing::Path(std::string_view name) const {
  if (!listed_) return dir_ + std::string(name);
  if (std::binary_search(names_.begin(), names_.end(), name)) return dir_ + std::string(name);
  auto it = lower_.find(LowerAscii(name));
  return it == lower_.end() ? std::string() : dir_ + it->second;
}

bool NameListing::Has(std::string_view name) const {
  if (!listed_) return DosExists(dir_ + std::string(name));
  return !Path(name).empty();
}

#include "codec/name_listing.h"

#include <algorithm>

#include "common/ascii_case.h"
#include "common/dos_file.h"

namespace {

// Compares |a| and |b| with their letters in lower case.
int CompareFolded(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    char x = AsciiLower(a[i]), y = AsciiLower(b[i]);
    if (x != y)
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

NameListing::NameListing(std::string_view dir, std::string_view pattern) : dir_(dir) {
  auto found = DosFindFiles(dir, pattern);
  if (!found) return;
  listed_ = true;
  names_ = std::move(*found);
  std::sort(names_.begin(), names_.end(), [](const std::string& a, const std::string& b) {
    int c = CompareFolded(a, b);
    return c != 0 ? c < 0 : a < b;
  });
}

std::string NameListing::Path(std::string_view name) const {
  if (!listed_) return dir_ + std::string(name);
  // Exact case wins, else the first in byte order of the names equal
  // without regard to case.
  auto first = std::lower_bound(
      names_.begin(), names_.end(), name,
      [](const std::string& e, std::string_view k) { return CompareFolded(e, k) < 0; });
  for (auto it = first; it != names_.end() && CompareFolded(*it, name) == 0; ++it) {
    if (*it == name) return dir_ + std::string(name);
  }
  if (first == names_.end() || CompareFolded(*first, name) != 0) return std::string();
  return dir_ + *first;
}

bool NameListing::Has(std::string_view name) const {
  if (!listed_) return DosExists(dir_ + std::string(name));
  return !Path(name).empty();
}

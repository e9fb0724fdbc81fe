// DOS names compared and hashed without regard to the case of their ASCII
// letters, for the tables that find a name however it is spelt.
#ifndef COMMON_FOLDED_NAME_H_
#define COMMON_FOLDED_NAME_H_

#include <cstdint>
#include <string_view>

#include "common/ascii_case.h"

// Whether |a| and |b| are equal without regard to case.
inline bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// A hash of |name| that is the same for every spelling of it without regard
// to case; its low bits are as good as its high ones, for a table of a
// power of two. Names that differ only in other bytes than letters may
// share a hash ("@" and "`"): a table compares with EqualFolded all the same.
uint32_t FoldedHash(std::string_view name);

#endif  // COMMON_FOLDED_NAME_H_

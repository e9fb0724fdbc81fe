#include "common/folded_name.h"

#include <cstring>

uint32_t FoldedHash(std::string_view name) {
  // A letter differs from its other case only in bit 5: setting that bit in
  // every byte folds eight bytes at a time.
  constexpr uint64_t kFold = 0x2020202020202020u;
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15u;
  const char* p = name.data();
  size_t n = name.size();
  uint64_t h = n;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ (w | kFold)) * kMix;
    h ^= h >> 32;
  }
  if (n >= 4) {
    // The last 4 to 7 bytes in two loads of four that may overlap.
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    h = (h ^ ((uint64_t{a} << 32 | b) | kFold)) * kMix;
  } else if (n > 0) {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i)
      w |= uint64_t(static_cast<unsigned char>(p[i]) | 0x20) << (8 * i);
    h = (h ^ w) * kMix;
  }
  // A product carries a difference only upwards, and a table takes the low
  // bits: every bit is mixed into them (the finish of MurmurHash3).
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDu;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53u;
  h ^= h >> 33;
  return static_cast<uint32_t>(h);
}

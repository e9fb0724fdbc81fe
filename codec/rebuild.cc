// The fast line repair. The back CRC is linear, so the CRC of a candidate is
// the CRC of the received line with the effects of the edited characters
// swapped, each effect taken from the position tables. At each position of a
// replacement or insertion the stored check then fixes the effect that the
// new character must have, and inverting the position's table gives the at
// most two bytes that have it: 216 candidates are settled in a few
// operations. Only candidates that pass the back CRC are built and given the
// second check. The search order, and so the answer, is that of
// RebuildLineReference.
#include <cstdio>
#include <cstring>
#include <utility>

#include "codec/code_format.h"
#include "codec/console.h"
#include "codec/crc_tables.h"
#include "codec/line_io.h"
#include "codec/tables.h"

namespace {

constexpr int kNoRank = 255;

struct Search {
  const uint8_t* line;  // the received line
  int len;
  RebuildMode mode;
  uint16_t stored;  // the check value the candidates must meet
  char cand[kLineBufSize];

  // Place of |b| in the order in which symbols are tried, kNoRank when it
  // is not tried. Header and stop lines try a blank in place of 0xFC.
  int Rank(unsigned b) const {
    if (b > 255) return kNoRank;
    if (mode != RebuildMode::kCodeLine) {
      if (b == ' ') return kSymbolCount - 1;
      if (b == 0xFC) return kNoRank;
    }
    return ValueTable[b];
  }

  bool Passes() {
    if ((PositionCrcBack(cand) & 0x7FFF) != stored) return false;
    if (mode == RebuildMode::kCodeLine) return TagCrc(cand) == ReadLineTag(cand).crc;
    return MarkCheck(cand, kLineChars, MarkMode::kTest) == 1;
  }

  // Tries the bytes whose effect at position |i| is |need| in its low 15
  // bits, in search order. |build| sets up the candidate buffer but for
  // position i; it runs only when some byte is to be tried, which is rare.
  template <typename Build>
  bool TryPosition(int i, uint16_t need, Build build) {
    unsigned b1 = UndoPosition(i, need);
    unsigned b2 = b1 ^ UndoPosition(i, 0x8000);
    int r1 = Rank(b1), r2 = Rank(b2);
    if (r1 == kNoRank && r2 == kNoRank) return false;
    if (r2 < r1) {
      std::swap(b1, b2);
      std::swap(r1, r2);
    }
    build();
    if (Passes1(i, b1)) return true;
    return r2 != kNoRank && Passes1(i, b2);
  }

  bool Passes1(int i, unsigned b) {
    cand[i] = static_cast<char>(b);
    return Passes();
  }
};

uint16_t Effect(int p, uint8_t b) { return BackEffect(p, b); }

}  // namespace

int RebuildLine(char* line, int len, RebuildMode mode) {
  if (len < kLineChars || len > kLineChars + 2) return 0;
  // Keeps the caller's "rebuilding" row on the screen during the search.
  FlushProgress();
  Search s;
  s.line = reinterpret_cast<const uint8_t*>(line);
  s.len = len;
  s.mode = mode;
  const uint8_t* u = s.line;
  std::memset(s.cand, 0, sizeof s.cand);

  if (len == kLineChars + 1) {  // replace
    s.stored = static_cast<uint16_t>(ValueTable[u[68]] * 216 + ValueTable[u[67]]);
    if (s.stored > 0x7FFF) return 0;
    std::memcpy(s.cand, line, len);
    uint16_t whole = PositionCrcBack(line);
    for (int i = 66; i >= 0; --i) {
      uint16_t need = (whole ^ Effect(i, u[i]) ^ s.stored) & 0x7FFF;
      if (s.TryPosition(i, need, [] {})) break;
      s.cand[i] = line[i];
      if (i == 0) return 0;
    }
  } else if (len == kLineChars) {  // insert
    s.stored = static_cast<uint16_t>(ValueTable[u[67]] * 216 + ValueTable[u[66]]);
    if (s.stored > 0x7FFF) return 0;
    // below: characters 0..i-1 in place; above: characters i..67 one
    // position further up (only 66 and below count).
    uint16_t below = 0, above = 0;
    for (int p = 0; p < 66; ++p) below ^= Effect(p, u[p]);
    std::memcpy(s.cand + 67, line + 66, len - 66);
    bool found = false;
    for (int i = 66; i >= 0 && !found; --i) {
      found = s.TryPosition(i, (below ^ above ^ s.stored) & 0x7FFF, [&] {
        std::memcpy(s.cand, line, i);
        std::memcpy(s.cand + i + 1, line + i, 66 - i);
      });
      if (i > 0) {
        below ^= Effect(i - 1, u[i - 1]);
        above ^= Effect(i, u[i - 1]);
      }
    }
    if (!found) return 0;
  } else {  // delete character d = 67..0
    s.stored = static_cast<uint16_t>(ValueTable[u[69]] * 216 + ValueTable[u[68]]);
    if (s.stored > 0x7FFF) return 0;
    uint16_t below = 0, above = 0;
    for (int p = 0; p < 67; ++p) below ^= Effect(p, u[p]);
    bool found = false;
    for (int d = 67; d >= 0 && !found; --d) {
      if (((below ^ above) & 0x7FFF) == s.stored) {
        std::memcpy(s.cand, line, d);
        std::memcpy(s.cand + d, line + d + 1, len - d - 1);
        found = s.Passes();
      }
      if (d > 0) {
        below ^= Effect(d - 1, u[d - 1]);
        above ^= Effect(d - 1, u[d]);
      }
    }
    if (!found) return 0;
  }
  std::memcpy(line, s.cand, kLineChars + 1);
  line[kLineChars + 1] = '\0';
  return 1;
}

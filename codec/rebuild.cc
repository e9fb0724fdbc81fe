// The fast line repair. Both line CRCs are linear, so the CRCs of a candidate
// are those of the received line with the effects of the edited characters
// swapped, each effect taken from the position tables; the caller usually
// has the received line's CRCs already. At each position of a replacement or
// insertion the stored check then fixes the effect that the new character
// must have on the back CRC, and inverting the position's table gives the at
// most two bytes that have it: 216 candidates are settled in a few
// operations. A byte found so passes the back CRC by construction, and for
// a code line its forward CRC is known as well: only the tag is read from
// the candidate. The search order, and so the answer, is that of
// RebuildLineReference.
#include <bit>
#include <cstring>
#include <utility>

#include "codec/code_format.h"
#include "codec/console.h"
#include "codec/crc.h"
#include "codec/crc_tables.h"
#include "codec/line_io.h"
#include "codec/tables.h"

namespace {

constexpr int kNoRank = 255;

// UndoPosition(p, 0x8000) for every position: the byte at p that changes
// only the bit of the back CRC that the stored check does not hold. Kept
// apart so the search reads it from a few cache lines.
struct HighBitBytes {
  uint16_t at[kCrcPositions];
  HighBitBytes() {
    for (int p = 0; p < kCrcPositions; ++p) at[p] = UndoPosition(p, 0x8000);
  }
};
const HighBitBytes kHighBit;

// A replacement at position p meets the stored check only when the byte
// UndoPosition(p, off) XOR the received character, or that XOR the
// high-bit byte, is a byte at all: when the high byte of UndoPosition(p,
// off) is 0 or the high byte of the high-bit byte. That high byte is linear
// in |off|, so the high bytes of eight positions come from two lookups in
// tables of eight lanes, and eight positions are ruled out in a few
// operations. Lane k of group g is position 66 - 8g - k: lanes in order are
// positions in search order. The groups of one byte of |off| lie side by
// side, so a search reads a few cache lines of the tables.
constexpr int kGroups = (kCrcPositions + 7) / 8;
struct PositionGroups {
  // By the low and by the high byte of off, the groups in search order.
  uint64_t high[2][256][kGroups];
  uint64_t highBit[kGroups];  // the high bytes of the high-bit bytes
  uint64_t lanes[kGroups];    // 0x80 in the lanes that hold a position
  PositionGroups() {
    for (int g = 0; g < kGroups; ++g) {
      highBit[g] = lanes[g] = 0;
      for (int half = 0; half < 2; ++half) {
        // Linear in the byte: each entry the XOR of those of its bits.
        high[half][0][g] = 0;
        for (unsigned v = 1; v < 256; ++v) {
          unsigned bit = v & (0u - v);
          if (v != bit) {
            high[half][v][g] = high[half][v & (v - 1)][g] ^ high[half][bit][g];
            continue;
          }
          uint64_t entry = 0;
          for (int k = 0; k < 8; ++k) {
            int p = kCrcPositions - 1 - 8 * g - k;
            if (p < 0) break;
            uint64_t w = UndoPositionTable[p][half][v] >> 8;
            entry |= w << (8 * k);
          }
          high[half][v][g] = entry;
        }
      }
      for (int k = 0; k < 8; ++k) {
        int p = kCrcPositions - 1 - 8 * g - k;
        if (p < 0) break;
        highBit[g] |= static_cast<uint64_t>(kHighBit.at[p] >> 8) << (8 * k);
        lanes[g] |= uint64_t{0x80} << (8 * k);
      }
    }
  }
};
// Built at the first replacement tried, not at every start of a program.
const PositionGroups& GroupTables() {
  static const PositionGroups tables;
  return tables;
}

// 0x80 in each lane of |v| that is 0, and perhaps in lanes above such a
// lane (the borrow runs on): a position whose lane shows is only a
// candidate, which the search then checks in full.
inline uint64_t ZeroLanes(uint64_t v) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  return (v - kOnes) & ~v;
}

struct Search {
  char* line;  // the received line
  RebuildMode mode;
  uint16_t stored;          // the check value the candidates must meet
  char* cand;               // the candidate: |work|, or |line| itself for a replacement
  char work[kLineBufSize];  // every search writes characters 0..69 before use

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

  // The check besides the back CRC, on the candidate built in |cand|;
  // |crcs| holds the candidate's forward CRC in its low 14 bits.
  bool SecondCheck(uint32_t crcs) {
    if (mode == RebuildMode::kCodeLine) return (crcs & 0x3FFF) == ReadLineTag(cand).crc;
    return MarkCheck(cand, kLineChars, MarkMode::kTest) == 1;
  }

  // Tries, in search order, the bytes at position |i| that make the back CRC
  // of the candidate meet the stored value; |rest| holds both CRCs of the
  // candidate without position i. |build| sets up the candidate buffer but
  // for position i; it runs only when some byte is to be tried, which is
  // rare.
  template <typename Build>
  bool TryPosition(int i, uint32_t rest, Build build) {
    unsigned b1 = UndoPosition(i, ((rest >> 16) ^ stored) & 0x7FFF);
    unsigned b2 = b1 ^ kHighBit.at[i];
    if (b1 > 255 && b2 > 255) return false;
    return TryBytes(i, b1, b2, rest, build);
  }

  // The same for the two bytes |b1| and |b2| that pass the back CRC at i
  // (either may be no byte at all).
  template <typename Build>
  bool TryBytes(int i, unsigned b1, unsigned b2, uint32_t rest, Build build) {
    int r1 = Rank(b1), r2 = Rank(b2);
    if (r1 == kNoRank && r2 == kNoRank) return false;
    if (r2 < r1) {
      std::swap(b1, b2);
      std::swap(r1, r2);
    }
    build();
    if (Tries(i, b1, rest)) return true;
    return r2 != kNoRank && Tries(i, b2, rest);
  }

  bool Tries(int i, unsigned b, uint32_t rest) {
    cand[i] = static_cast<char>(b);
    return SecondCheck(rest ^ PositionCrc[i][b]);
  }

  bool Replace(uint32_t crcs);
  bool Insert(uint32_t crcs);
  bool Delete(uint32_t crcs);
};

// |crcs| below: both CRCs of characters 0..66 of the received line.

bool Search::Replace(uint32_t crcs) {
  const auto* u = reinterpret_cast<const uint8_t*>(line);
  stored = ReadLineCheck(line);
  if (stored > 0x7FFF) return false;
  // The byte at i that meets the stored value is u[i] XOR the inverse at i
  // of (back CRC XOR stored value): one inversion per position, and none of
  // the received characters' effects need looking up. Candidates are tried
  // in the line itself, the received character put back after each.
  const uint16_t off = static_cast<uint16_t>((crcs >> 16) ^ stored);
  cand = line;
  const PositionGroups& groups = GroupTables();
  const uint64_t* byLow = groups.high[0][off & 0xFF];
  const uint64_t* byHigh = groups.high[1][off >> 8];
  auto groupHits = [&](int g) {
    const uint64_t x = byLow[g] ^ byHigh[g];
    return (ZeroLanes(x) | ZeroLanes(x ^ groups.highBit[g])) & groups.lanes[g];
  };
  for (int g = 0; g < kGroups; ++g) {
    // Most groups show no position: they are passed in a loop of their own.
    uint64_t hits;
    while ((hits = groupHits(g)) == 0) {
      if (++g == kGroups) return false;
    }
    for (; hits != 0; hits &= hits - 1) {
      const int i = kCrcPositions - 1 - 8 * g - std::countr_zero(hits) / 8;
      const uint8_t received = u[i];
      unsigned b1 = UndoPosition(i, off) ^ received;
      unsigned b2 = b1 ^ kHighBit.at[i];
      if (TryBytes(i, b1, b2, crcs ^ PositionCrc[i][received], [] {})) return true;
      line[i] = static_cast<char>(received);
    }
  }
  return false;
}

bool Search::Insert(uint32_t crcs) {
  const auto* u = reinterpret_cast<const uint8_t*>(line);
  stored = static_cast<uint16_t>(ValueTable[u[67]] * 216 + ValueTable[u[66]]);
  if (stored > 0x7FFF) return false;
  // below: characters 0..i-1 in place; above: characters i..65 one
  // position further up (only positions 66 and below count).
  uint32_t below = crcs ^ PositionCrc[66][u[66]], above = 0;
  std::memcpy(cand + 67, line + 66, 3);
  for (int i = 66; i >= 0; --i) {
    if (TryPosition(i, below ^ above, [&] {
          std::memcpy(cand, line, i);
          std::memcpy(cand + i + 1, line + i, 66 - i);
        }))
      return true;
    if (i > 0) {
      below ^= PositionCrc[i - 1][u[i - 1]];
      above ^= PositionCrc[i][u[i - 1]];
    }
  }
  return false;
}

bool Search::Delete(uint32_t crcs) {
  const auto* u = reinterpret_cast<const uint8_t*>(line);
  stored = static_cast<uint16_t>(ValueTable[u[69]] * 216 + ValueTable[u[68]]);
  if (stored > 0x7FFF) return false;
  // Character d = 67..0 deleted. below: characters 0..d-1 in place; above:
  // characters d+1..67 one position further down.
  uint32_t below = crcs, above = 0;
  for (int d = 67; d >= 0; --d) {
    uint32_t both = below ^ above;
    if (((both >> 16) & 0x7FFF) == stored) {
      std::memcpy(cand, line, d);
      std::memcpy(cand + d, line + d + 1, kLineChars + 1 - d);
      if (SecondCheck(both)) return true;
    }
    if (d > 0) {
      below ^= PositionCrc[d - 1][u[d - 1]];
      above ^= PositionCrc[d - 1][u[d]];
    }
  }
  return false;
}

int Repair(char* line, int len, RebuildMode mode, uint32_t crcs) {
  if (len < kLineChars || len > kLineChars + 2) return 0;
  // Keeps the caller's "rebuilding" row on the screen during the search.
  FlushProgress();
  Search s;
  s.line = line;
  s.mode = mode;
  s.cand = s.work;
  bool found = len == kLineChars + 1 ? s.Replace(crcs)
               : len == kLineChars   ? s.Insert(crcs)
                                     : s.Delete(crcs);
  if (!found) return 0;
  if (s.cand != line) std::memcpy(line, s.cand, kLineChars + 1);
  line[kLineChars + 1] = '\0';
  return 1;
}

}  // namespace

int RebuildLine(char* line, int len, RebuildMode mode) {
  return Repair(line, len, mode, CrcsOfLine(line));
}

int RebuildCodeLine(char* line, int len, uint32_t lineCrcs) {
  return Repair(line, len, RebuildMode::kCodeLine, lineCrcs);
}

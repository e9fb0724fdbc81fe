// The table forms of the CRC (crc_step.h): position tables of the line CRCs,
// and the CRC of a run of bytes eight at a time. The CRC has no initial value
// and no final XOR, so it is linear: the CRC of a 67-character line is the
// XOR of the effects of its characters, each taken from a table by position.
// The tables make the two line CRCs cheap to compute in independent pieces
// and let the line repair test a candidate in a few operations. These are
// the portable forms; codec/crc.h chooses between them and crc_clmul.h.
#ifndef CODEC_CRC_TABLES_H_
#define CODEC_CRC_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int kCrcPositions = 67;  // characters 0..66 of a line

// The tables are constants computed by the compiler. They are defined in
// crc_tables.cc, so only that file pays the seconds their computation takes.

// PositionCrc[p][b]: low 16 bits, the effect of character b at position p
// (p < 64) on the forward CRC of characters 0..63; high 16 bits, its effect
// on the back CRC of characters 66 down to 0. The forward half of p >= 64
// is 0.
using PositionCrcTable = std::array<std::array<uint32_t, 256>, kCrcPositions>;
extern const PositionCrcTable PositionCrc;

// Multiplication by x^(-8p) modulo the CRC polynomial, as two byte tables:
// the inverse of "character at position p" on the back CRC. For a 16-bit
// effect w, UndoPosition(p, w) is the byte b with BackEffect(p, b) == w when
// the result is below 256, and no such byte exists otherwise.
using UndoPositionTables =
    std::array<std::array<std::array<uint16_t, 256>, 2>, kCrcPositions>;
extern const UndoPositionTables UndoPositionTable;

inline uint16_t BackEffect(int p, uint8_t b) {
  return static_cast<uint16_t>(PositionCrc[p][b] >> 16);
}

inline uint16_t UndoPosition(int p, uint16_t w) {
  return UndoPositionTable[p][0][w & 0xFF] ^ UndoPositionTable[p][1][w >> 8];
}

// Effects of characters 0..63 on both CRCs: the forward CRC of 0..63 in the
// low half, their share of the back CRC in the high half.
inline uint32_t PositionCrcData(const char* line) {
  const auto* u = reinterpret_cast<const uint8_t*>(line);
  // Four independent chains keep the loads in flight.
  uint32_t a = 0, b = 0, c = 0, d = 0;
  for (int p = 0; p < 64; p += 4) {
    a ^= PositionCrc[p][u[p]];
    b ^= PositionCrc[p + 1][u[p + 1]];
    c ^= PositionCrc[p + 2][u[p + 2]];
    d ^= PositionCrc[p + 3][u[p + 3]];
  }
  return a ^ b ^ c ^ d;
}

// Both CRCs of a line: the forward CRC of characters 0..63 in the low half,
// the back CRC of 66 down to 0 in the high half, full 16-bit registers.
inline uint32_t LineCrcsByTables(const char* line) {
  const auto* u = reinterpret_cast<const uint8_t*>(line);
  return PositionCrcData(line) ^ PositionCrc[64][u[64]] ^ PositionCrc[65][u[65]] ^
         PositionCrc[66][u[66]];
}

// The register |crc| after CrcStep of each of the |n| bytes at |data|,
// eight bytes to a round.
uint16_t CrcStepsByTables(uint16_t crc, const char* data, size_t n);

#endif  // CODEC_CRC_TABLES_H_

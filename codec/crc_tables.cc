#include "codec/crc_tables.h"

#include <bit>

#include "codec/crc_step.h"

namespace {

// a * b modulo x^16 + x^12 + x^5 + 1.
constexpr uint16_t MulMod(uint16_t a, uint16_t b) {
  uint16_t r = 0;
  for (int bit = 15; bit >= 0; --bit) {
    r = static_cast<uint16_t>((r << 1) ^ ((r & 0x8000) ? 0x1021 : 0));
    if (b & (1u << bit)) r ^= a;
  }
  return r;
}

// Fills a table of 256 entries that is linear in its index (each entry the
// XOR of the entries of its set bits) from its single-bit entries.
template <typename T>
constexpr void FillLinear(std::array<T, 256>& table, const T (&bitEntry)[8]) {
  table[0] = 0;
  for (unsigned j = 1; j < 256; ++j)
    table[j] = table[j & (j - 1)] ^ bitEntry[std::countr_zero(j)];
}

constexpr PositionCrcTable MakePositionCrc() {
  // back[k][bit]: CRC of the byte with only |bit| set followed by k zero
  // bytes. A character at position p is followed by p characters in the back
  // CRC (66 down to 0) and by 63 - p in the forward CRC (0 to 63). The CRC
  // is linear, so the single-bit bytes give every other.
  uint16_t back[kCrcPositions][8] = {};
  for (int bit = 0; bit < 8; ++bit) {
    uint16_t crc = CrcStep(0, static_cast<uint8_t>(1u << bit));
    for (int k = 0; k < kCrcPositions; ++k) {
      back[k][bit] = crc;
      crc = CrcStep(crc, 0);
    }
  }
  PositionCrcTable table{};
  for (int p = 0; p < kCrcPositions; ++p) {
    uint32_t bitEntry[8] = {};
    for (int bit = 0; bit < 8; ++bit) {
      uint32_t forward = p < 64 ? back[63 - p][bit] : 0;
      bitEntry[bit] = forward | (static_cast<uint32_t>(back[p][bit]) << 16);
    }
    FillLinear(table[p], bitEntry);
  }
  return table;
}

constexpr UndoPositionTables MakeUndoPositionTable() {
  UndoPositionTables tables{};
  // x * 0x8810 = 1 modulo the polynomial, so 0x8810 is x^-1.
  uint16_t undoByte = 1;  // x^-8
  for (int i = 0; i < 8; ++i) undoByte = MulMod(undoByte, 0x8810);
  uint16_t undo = 1;  // x^(-8p)
  for (int p = 0; p < kCrcPositions; ++p) {
    // The product is linear in the byte, so one multiplication per bit
    // fills a whole table.
    for (int half = 0; half < 2; ++half) {
      uint16_t bitProduct[8] = {};
      for (int bit = 0; bit < 8; ++bit)
        bitProduct[bit] = MulMod(static_cast<uint16_t>(1u << (bit + 8 * half)), undo);
      FillLinear(tables[p][half], bitProduct);
    }
    undo = MulMod(undo, undoByte);
  }
  return tables;
}

// kShares[j][v]: v after j + 2 zero steps (kShares[0] is CrcTable).
using ShareTables = std::array<std::array<uint16_t, 256>, 8>;
constexpr ShareTables MakeShares() {
  ShareTables t{};
  for (int v = 0; v < 256; ++v) {
    uint16_t share = CrcStep(CrcStep(static_cast<uint16_t>(v), 0), 0);
    for (int j = 0; j < 8; ++j) {
      t[j][v] = share;
      share = CrcStep(share, 0);
    }
  }
  return t;
}
constexpr ShareTables kShares = MakeShares();

}  // namespace

constexpr PositionCrcTable PositionCrc = MakePositionCrc();
constexpr UndoPositionTables UndoPositionTable = MakeUndoPositionTable();

// The CRC is the remainder of the text as a polynomial, so eight bytes can
// be taken at once: crc * x^64 plus the bytes is the sum of the shares of
// the two CRC bytes and of the first six bytes, each that byte after as many
// zero steps as bytes follow it, and the last two bytes add themselves.
uint16_t CrcStepsByTables(uint16_t crc, const char* data, size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  for (; n >= 8; n -= 8, p += 8) {
    crc = static_cast<uint16_t>(kShares[7][crc >> 8] ^ kShares[6][crc & 0xFF] ^
                                kShares[5][p[0]] ^ kShares[4][p[1]] ^ kShares[3][p[2]] ^
                                kShares[2][p[3]] ^ kShares[1][p[4]] ^ kShares[0][p[5]] ^
                                (p[6] << 8) ^ p[7]);
  }
  for (; n > 0; --n, ++p) crc = CrcStep(crc, *p);
  return crc;
}

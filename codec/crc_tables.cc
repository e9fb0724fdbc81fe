#include "codec/crc_tables.h"

#include "codec/tables.h"

uint32_t PositionCrc[kCrcPositions][256];
uint16_t UndoPositionTable[kCrcPositions][2][256];

namespace {

// a * b modulo x^16 + x^12 + x^5 + 1.
uint16_t MulMod(uint16_t a, uint16_t b) {
  uint16_t r = 0;
  for (int bit = 15; bit >= 0; --bit) {
    r = static_cast<uint16_t>((r << 1) ^ ((r & 0x8000) ? 0x1021 : 0));
    if (b & (1u << bit)) r ^= a;
  }
  return r;
}

}  // namespace

void BuildPositionCrcTables() {
  // back[k][b]: CRC of the byte b followed by k zero bytes. A character at
  // position p is followed by p characters in the back CRC (66 down to 0)
  // and by 63 - p in the forward CRC (0 to 63).
  static uint16_t back[kCrcPositions][256];
  for (int b = 0; b < 256; ++b) {
    uint16_t crc = CrcStep(0, static_cast<uint8_t>(b));
    for (int k = 0; k < kCrcPositions; ++k) {
      back[k][b] = crc;
      crc = CrcStep(crc, 0);
    }
  }
  for (int p = 0; p < kCrcPositions; ++p) {
    for (int b = 0; b < 256; ++b) {
      uint32_t forward = p < 64 ? back[63 - p][b] : 0;
      PositionCrc[p][b] = forward | (static_cast<uint32_t>(back[p][b]) << 16);
    }
  }

  // x * 0x8810 = 1 modulo the polynomial, so 0x8810 is x^-1.
  uint16_t undoByte = 1;  // x^-8
  for (int i = 0; i < 8; ++i) undoByte = MulMod(undoByte, 0x8810);
  uint16_t undo = 1;  // x^(-8p)
  for (int p = 0; p < kCrcPositions; ++p) {
    // The product is linear in j: each entry is the XOR of the products of
    // its bits, so one multiplication per bit fills the whole table.
    for (int half = 0; half < 2; ++half) {
      uint16_t* table = UndoPositionTable[p][half];
      uint16_t bitProduct[8];
      for (int bit = 0; bit < 8; ++bit)
        bitProduct[bit] = MulMod(static_cast<uint16_t>(1u << (bit + 8 * half)), undo);
      table[0] = 0;
      for (int j = 1; j < 256; ++j)
        table[j] = table[j & (j - 1)] ^ bitProduct[__builtin_ctz(static_cast<unsigned>(j))];
    }
    undo = MulMod(undo, undoByte);
  }
}

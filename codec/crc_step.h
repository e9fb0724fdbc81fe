// The 16-bit CRC of 7PLUS, one byte at a time: CRC-CCITT 0x1021, most
// significant bit first, no initial value and no final XOR. Every faster
// form of the CRC (crc_tables.h, crc_clmul.h) is built from and tested
// against this step; codec/crc.h chooses among them.
#ifndef CODEC_CRC_STEP_H_
#define CODEC_CRC_STEP_H_

#include <array>
#include <cstdint>

// Each entry is the XOR of the entries of its set bits, the entries of the
// single-bit indices. A constant computed by the compiler.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  constexpr uint16_t kSeeds[8] = {0x1021, 0x2042, 0x4084, 0x8108,
                                  0x1231, 0x2462, 0x48C4, 0x9188};
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint16_t entry = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (i & (1 << bit)) entry ^= kSeeds[bit];
    }
    table[i] = entry;
  }
  return table;
}
inline constexpr std::array<uint16_t, 256> CrcTable = MakeCrcTable();

// One CRC step: ((crc << 8) | b) ^ CrcTable[crc >> 8], kept to 16 bits.
constexpr uint16_t CrcStep(uint16_t crc, uint8_t b) {
  return static_cast<uint16_t>(((crc << 8) | b) ^ CrcTable[crc >> 8]);
}

#endif  // CODEC_CRC_STEP_H_

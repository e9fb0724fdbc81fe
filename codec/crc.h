// The CRCs of the codec, one entry point for each: the CRC of a run of
// bytes (header and stop lines, the seals of reports and correction files)
// and the two CRCs of a code line. Each takes the fastest form this
// processor runs: carry-less multiplication (crc_clmul.h) where it has it,
// else the tables (crc_tables.h); the choice is made once, at start. Both
// forms give the values of CrcStep (crc_step.h) and are tested against it.
//
// The CRC files depend one way: crc_step.h <- crc_tables, crc_clmul <- crc
// <- tables.cc (the line checks) and the rest of the codec.
#ifndef CODEC_CRC_H_
#define CODEC_CRC_H_

#include <cstddef>
#include <cstdint>

#include "codec/crc_clmul.h"
#include "codec/crc_tables.h"

// Whether the forms by carry-less multiplication are used (CrcHasClmul,
// taken once).
extern const bool kCrcByClmul;

// The register |crc| after CrcStep of each of the |n| bytes at |data|.
uint16_t CrcOfBytes(uint16_t crc, const char* data, size_t n);

// Both CRCs of a line of at least 67 characters: the forward CRC of
// characters 0..63 in the low half, the back CRC of 66 down to 0 in the high
// half, full 16-bit registers.
inline uint32_t CrcsOfLine(const char* line) {
  return kCrcByClmul ? LineCrcsClmul(line) : LineCrcsByTables(line);
}

// The forward CRC of characters 0..63, the full 16-bit register.
inline uint16_t ForwardCrcOfLine(const char* line) {
  return kCrcByClmul ? ForwardCrcClmul(line)
                     : static_cast<uint16_t>(PositionCrcData(line));
}

// The back CRC of characters 66 down to 0, the full 16-bit register.
inline uint16_t BackCrcOfLine(const char* line) {
  return kCrcByClmul ? BackCrcClmul(line) : static_cast<uint16_t>(LineCrcsByTables(line) >> 16);
}

// Both CRCs of a line being written, whose characters 64..66 depend on the
// forward CRC: CrcsOfLineData gives the forward CRC of characters 0..63 in
// its low 16 bits and their share of the back CRC in the high 16 bits; once
// 64..66 are written, BackCrcWithTag adds theirs (the CRC is linear) and
// gives the back CRC of the whole line. Both halves come from one reading of
// 0..63, and the tag is needed only for three table lookups.
inline uint32_t CrcsOfLineData(const char* line) {
  return kCrcByClmul ? LineDataCrcsClmul(line) : PositionCrcData(line);
}
inline uint16_t BackCrcWithTag(const char* line, uint32_t data) {
  const auto* u = reinterpret_cast<const uint8_t*>(line);
  return static_cast<uint16_t>(
      (data ^ PositionCrc[64][u[64]] ^ PositionCrc[65][u[65]] ^ PositionCrc[66][u[66]]) >>
      16);
}

#endif  // CODEC_CRC_H_

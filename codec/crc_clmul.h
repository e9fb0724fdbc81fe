// The two CRCs of a 7PLUS line by carry-less multiplication, for x86-64
// processors that have it: the line's 64-bit words times constant powers
// of x modulo the CRC polynomial, then one Barrett reduction, instead of a
// table lookup per character. The results equal those of the table forms
// (crc_tables.h); codec/crc.h chooses between the two.
#ifndef CODEC_CRC_CLMUL_H_
#define CODEC_CRC_CLMUL_H_

#include <cstddef>
#include <cstdint>

// True when this processor runs the functions below: never on other
// architectures, in a build with KOV_PORTABLE, or with KOVRAN_PORTABLE set
// in the environment (which tests use to run the portable forms alone).
bool CrcHasClmul();

// The forward CRC of characters 0..63, the full 16-bit register.
uint16_t ForwardCrcClmul(const char* line);
// The back CRC of characters 66 down to 0, the full 16-bit register.
uint16_t BackCrcClmul(const char* line);
// Both: the forward CRC in the low half, the back CRC in the high half.
uint32_t LineCrcsClmul(const char* line);
// The forward CRC of characters 0..63 in the low half, their share of the
// back CRC (that of the line with characters 64..66 zero) in the high half,
// as PositionCrcData (crc_tables.h) gives them.
uint32_t LineDataCrcsClmul(const char* line);

// The register |crc| after CrcStep of each of the |n| bytes at |data|.
uint16_t CrcStepsClmul(uint16_t crc, const char* data, size_t n);

#endif  // CODEC_CRC_CLMUL_H_

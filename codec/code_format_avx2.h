// The packing of code lines with 256-bit vector instructions, for x86-64
// processors that have AVX2: each group of 31 bytes is one register of
// eight 32-bit values. The results are those of the portable forms in
// code_format.cc, byte for byte; only code_format.cc calls these.
#ifndef CODEC_CODE_FORMAT_AVX2_H_
#define CODEC_CODE_FORMAT_AVX2_H_

#include <cstdint>

// True when this processor runs the functions below (never on other
// architectures).
bool CodeFormatHasAvx2();

// PackLineData: 62 bytes to 64 data characters.
void PackLineDataAvx2(const uint8_t* bytes, char* out);

// UnpackLineData for a line whose 64 data characters all belong to the
// alphabet; false, with nothing written, when one does not (the portable
// form then reads the line, as only it gives such characters their value).
bool UnpackLineDataAvx2(const char* line, uint8_t* bytes);

#endif  // CODEC_CODE_FORMAT_AVX2_H_

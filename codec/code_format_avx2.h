// The packing and unpacking of code lines with 256-bit vector instructions,
// for x86-64 processors that have AVX2: the 32 characters of each group of
// 31 bytes are one register of eight 32-bit values. The results are those
// of the portable forms in code_format.cc, byte for byte; only
// code_format.cc calls this.
#ifndef CODEC_CODE_FORMAT_AVX2_H_
#define CODEC_CODE_FORMAT_AVX2_H_

#include <cstddef>
#include <cstdint>

// True when this processor runs the functions below: never on other
// architectures, in a build with KOV_PORTABLE, or with KOVRAN_PORTABLE set
// in the environment (which tests use to run the portable forms alone).
bool CodeFormatHasAvx2();

// DecodeCodeLine for a line whose 64 data characters all belong to the
// alphabet; false, with nothing written, when one does not (the portable
// form then reads the line, as only it gives such characters their value).
bool DecodeCodeLineAvx2(const char* line, uint8_t* bytes);

// PackLineData for |count| lines: the 62 bytes of line i at bytes + 62 i
// (nothing past the last line is read) to its 64 data characters at
// out + stride i (nothing else is written).
void PackLinesAvx2(const uint8_t* bytes, size_t count, char* out, size_t stride);

#endif  // CODEC_CODE_FORMAT_AVX2_H_

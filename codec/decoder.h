// Decoding the staged parts of one file.
#ifndef CODEC_DECODER_H_
#define CODEC_DECODER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "codec/codec_context.h"
#include "common/result_code.h"

// Decodes the parts whose first part is |firstPartPath| (name.p01 or
// name.7pl in the working directory; only its directory and base name are
// used) into the metafile workDir + base + ".7mf". A complete file is moved
// into the converted directory and its parts deleted; with lines missing the
// metafile keeps the data and its index, and an error report asks the sender
// for the missing lines. Returns 0 (decoded, or lines missing and reported),
// a positive code for the sender (8, 9), or a negative failure whose text is
// in ctx.reportText. Each failure prints its message. The code tables must
// have been built.
ResultCode DecodeFile(const std::string& firstPartPath, const CodecContext& ctx);

// One progress row: "%-12s %3d %3d %6ld  %6ld   %-30s\r".
void ShowProgress(std::string_view partName, int part, int partCount, int32_t missingLines,
                  int32_t rebuiltLines, std::string_view status);

#endif  // CODEC_DECODER_H_

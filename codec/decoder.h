// Decoding the staged parts of one file.
#ifndef CODEC_DECODER_H_
#define CODEC_DECODER_H_

#include <string>

#include "codec/codec_context.h"
#include "common/result_code.h"

// Decodes the parts whose first part is |firstPartPath| (name.p01 or
// name.7pl in the working directory).
ResultCode DecodeFile(const std::string& firstPartPath, const CodecContext& ctx);

#endif  // CODEC_DECODER_H_

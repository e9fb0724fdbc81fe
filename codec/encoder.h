// Encoding a file into 7PLUS parts mailed to the requester.
#ifndef CODEC_ENCODER_H_
#define CODEC_ENCODER_H_

#include <cstdint>
#include <string>

#include "codec/codec_context.h"
#include "common/result_code.h"

// Encodes |path| in parts of |partSize| bytes (all parts when |partNo| is 0,
// else only that part) and appends each part as one message to the current
// mail file through ctx.mail, under one hold of its lock. |fileDir| is the
// directory the original was found in.
ResultCode EncodeFile(const std::string& path, int32_t partSize, const char* fileDir,
                      int partNo, const CodecContext& ctx);

#endif  // CODEC_ENCODER_H_

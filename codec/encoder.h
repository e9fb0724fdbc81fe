// Encoding a file into 7PLUS parts mailed to the requester.
#ifndef CODEC_ENCODER_H_
#define CODEC_ENCODER_H_

#include <cstdint>
#include <string>

#include "codec/codec_context.h"
#include "common/result_code.h"

// Encodes |path| in parts of |partSize| bytes (all parts when |partNo| is 0,
// else only that part) and appends each part as one message to the current
// mail file through ctx.mail, under one hold of its lock. A path whose
// extension is ".err" is an error report: it is answered with correction
// files (codec/correction_file.h) made from the original in |fileDir|.
ResultCode EncodeFile(const std::string& path, int32_t partSize, const char* fileDir,
                      int partNo, const CodecContext& ctx);

#endif  // CODEC_ENCODER_H_

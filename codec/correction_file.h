// Correction files: the answer to an error report. For every line that the
// report lists, the same 62 bytes of the original are encoded again exactly
// as the encoder wrote them, and mailed in one or more sealed messages
// (STEM.COR, then stem.c01, stem.c02, ... of about the size of a code part).
//
// One message body:
//    go_text. STEM.COR
//   7PLUS correction: NAME.EXT size PPP [timestamp]
//    P01:                  a part line before the lines of each part
//    L003:                 a line-number line before each code line
//   <69-character code line of line 3 of part 1>
//    P00:
//   CRC hhhh               the seal over "7PLUS correction:" ... " P00:"
//    stop_text.
// The first two lines open every message; a continuation repeats the part
// line of the part in progress before its first line.
#ifndef CODEC_CORRECTION_FILE_H_
#define CODEC_CORRECTION_FILE_H_

#include <cstdint>
#include <string>

#include "codec/codec_context.h"
#include "common/result_code.h"

// Answers the error report at |reportPath| with correction messages through
// ctx.mail, under one hold of its lock. The original is looked up under the
// report's file name in |fileDir| (a directory ending in a separator, or a
// file path). |partNo| must be 0 or 1. Returns 0; 2, 7, 15, 17 or 4 for a
// report that cannot be answered (7 also for one whose answer would need more
// than kMaxContinuations continuation messages: nothing is mailed then); -25
// or -27 when the mail file cannot be opened or written. Each failure prints
// its message.
ResultCode EncodeCorrection(const std::string& reportPath, int32_t partSize,
                            const char* fileDir, int partNo, const CodecContext& ctx);

#endif  // CODEC_CORRECTION_FILE_H_

// Error reports: the message that asks the sender of a file for the lines
// that did not arrive, its withholding in ERRORS.BIG, and the CRC seal that
// protects error reports and correction files.
#ifndef CODEC_ERROR_REPORT_H_
#define CODEC_ERROR_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "codec/codec_context.h"
#include "codec/metafile.h"
#include "common/result_code.h"

class TextReader;

// Writes the index of |index| into its metafile (workDir, stem of the name,
// ".7mf"), and unless |indexOnly| mails the error report for it, or withholds
// it in ERRORS.BIG when its estimated correction size (missingCount * 79
// bytes) is above ctx.errorReportLimit (-1: no limit). The report is sealed
// before it is appended, so no unsealed report ever reaches a file.
// 0, -21 (metafile not opened), -25 (mail file not chosen or opened), or -1
// (a write failed).
ResultCode WriteErrorReport(const MetaIndex& index, bool indexOnly,
                            const CodecContext& ctx);

// The unsealed report message for |index| from its "#" line to "/EX"; the
// seal search starts at *sealFrom (the " go_text." line).
std::string BuildErrorReport(const MetaIndex& index, const CodecContext& ctx,
                             size_t* sealFrom);

enum class CrcMode { kSeal, kVerify };

// The CRC of the block that starts with the first line (from |offset| on)
// beginning with |startPrefix| and ends with the first line after it that
// begins with |endPrefix|, lines read as ReadTextLine reads them (80
// characters at most, a CR LF counting as one line feed). Seal writes
// "CRC %04X" over the first 8 characters of the line after the block;
// verify compares with that line. Returns 0; 7 when the block is not there or
// the CRC differs; 17 when verify finds no "CRC " line; when the file cannot
// be opened -25 (with an offset) or 2 (without). -1 when the seal could not
// be written. Each failure prints its message.
int ReportCrc(const std::string& path, std::string_view startPrefix,
              std::string_view endPrefix, CrcMode mode, int64_t offset);

// ReportCrc's verify over |lines|, from where they stand, for a caller that
// keeps the file open to read it again: 0, 7 or 17, each failure printed.
int VerifyCrc(TextReader& lines, std::string_view startPrefix, std::string_view endPrefix);

// Seals |text| in memory exactly as ReportCrc would seal the same bytes on
// disk from |offset|. False (text unchanged) when the block is not there.
bool SealText(std::string* text, size_t offset, std::string_view startPrefix,
              std::string_view endPrefix);

// The "CRC %04X" field that seals |block| when it is the whole sealed block
// (its first line through its end line, line ends included): for a writer
// that builds the block itself and knows that no line within it is longer
// than 80 characters, holds a CR or begins with the end prefix, so that
// SealText would find the same block.
std::string SealFieldOf(std::string_view block);

#endif  // CODEC_ERROR_REPORT_H_

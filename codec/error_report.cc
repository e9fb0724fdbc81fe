/*
 * Builds, seals and checks the text that asks a sender for missing lines. One block-scanning
 * routine computes the CRC both for text in memory and for an open file; the two differ only in
 * the line source handed to it, so a seal made one way can be checked the other way. Writing a
 * report runs in a fixed order: the index goes into the metafile, the message is built and sealed
 * in memory, and only then is it appended to the mail file or to the withheld reports.
 */
#include "codec/error_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "codec/code_format.h"
#include "codec/crc.h"
#include "codec/line_io.h"
#include "codec/tables.h"
#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/file_names.h"
#include "common/mail_append.h"
#include "common/mail_sink.h"
#include "common/text_reader.h"

namespace {

// A longer line comes back in pieces, and each later piece is tested against the prefixes as if it
// were a line of its own. Both line sources must use this limit, or they could find different
// blocks.
constexpr int kReportLineMax = 80;
constexpr int kBytesPerCorrectionLine = 79;

bool StartsWith(const char* line, int len, std::string_view prefix) {
  return len >= static_cast<int>(prefix.size()) &&
         std::memcmp(line, prefix.data(), prefix.size()) == 0;
}

// One line of |text| from *pos as ReadTextLine returns it: at most |max|
// characters, a CR, CR LF or LF stored as one "\n". Empty at the end. A line
// that ends in LF is returned in place; only a CR needs |scratch|.
std::string_view NextLine(std::string_view text, size_t* pos, int max,
                          std::string* scratch) {
  const size_t start = *pos;
  const size_t limit = std::min(text.size(), start + static_cast<size_t>(max));
  const char* from = text.data() + start;
  const void* lf = std::memchr(from, '\n', limit - start);
  size_t end = lf != nullptr ? static_cast<const char*>(lf) - text.data() : limit;
  // The CR search stops at the LF, so a CR LF pair is met at its CR, and a CR belonging to a later
  // line is not seen.
  if (const void* cr = std::memchr(from, '\r', end - start); cr != nullptr)
    end = static_cast<const char*>(cr) - text.data();
  // No line end within the limit: the piece is returned without "\n", and the rest of the line is
  // left for the next call.
  if (end == limit) {
    *pos = end;
    return text.substr(start, end - start);
  }
  if (text[end] == '\n') {
    *pos = end + 1;
    return text.substr(start, end + 1 - start);
  }
  // The result is then a view of the scratch string, good only until the next call that fills it.
  scratch->assign(text.data() + start, end - start);
  scratch->push_back('\n');
  *pos = end + 1 + (end + 1 < text.size() && text[end + 1] == '\n' ? 1 : 0);
  return *scratch;
}

// The CRC over the sealed block: from the first line that begins with
// |startPrefix| through the first that begins with |endPrefix|, each line as
// ReadTextLine returns it. |next| stores the next line and returns false at
// the end. nullopt when either line is missing.
template <typename NextLineFn>
std::optional<uint16_t> BlockCrc(NextLineFn next, std::string_view startPrefix,
                                 std::string_view endPrefix) {
  std::string_view line;
  do {
    if (!next(&line)) return std::nullopt;
  } while (!line.starts_with(startPrefix));
  // The first line is summed and also tested against the end prefix, so a block may be a single
  // line. The end line is part of the CRC.
  uint16_t crc = 0;
  for (;;) {
    crc = CrcOfBytes(crc, line.data(), line.size());
    if (line.starts_with(endPrefix)) return crc;
    if (!next(&line)) return std::nullopt;
  }
}

std::string CrcField(uint16_t crc) {
  char field[16];
  // Four padded digits keep the field at 8 characters: 0x1A2 gives "CRC 01A2".
  std::snprintf(field, sizeof field, "CRC %04X", crc);
  return field;
}

}  // namespace

bool SealText(std::string* text, size_t offset, std::string_view startPrefix,
              std::string_view endPrefix) {
  std::string scratch;
  size_t pos = offset;
  std::optional<uint16_t> crc = BlockCrc(
      [&](std::string_view* line) {
        if (pos >= text->size()) return false;
        *line = NextLine(*text, &pos, kReportLineMax, &scratch);
        return true;
      },
      startPrefix, endPrefix);
  if (!crc) return false;
  std::string field = CrcField(*crc);
  // The scan left pos just after the end line. The field overwrites what stands there, and the
  // text grows only when fewer than 8 characters remain.
  text->replace(pos, std::min(field.size(), text->size() - pos), field);
  return true;
}

std::string SealFieldOf(std::string_view block) {
  // One pass from 0 equals the line-by-line sum, as that also starts at 0 and carries its value
  // on.
  return CrcField(CrcOfBytes(0, block.data(), block.size()));
}

namespace {

// The view handed on points into |line|, which each read overwrites; BlockCrc is finished with a
// line before it asks for the next.
std::optional<uint16_t> LinesCrc(TextReader& lines, char* line,
                                 std::string_view startPrefix,
                                 std::string_view endPrefix) {
  return BlockCrc(
      [&](std::string_view* text) {
        int len = lines.Read(line, kReportLineMax);
        if (len < 0) return false;
        *text = std::string_view(line, len);
        return true;
      },
      startPrefix, endPrefix);
}

// The line after the block against |crc|: 0, 17 or 7.
int CompareCrcLine(TextReader& lines, char* line, uint16_t crc) {
  int len = lines.Read(line, kReportLineMax);
  // At the end of the input the length is negative, so this test fails before the buffer is looked
  // at, and the result is 17.
  if (!StartsWith(line, len, "CRC ")) return Failed(kNoCrc);
  if (ReadHex(line + 4) != crc) return Failed(kInvalidReport);
  return kNoErrors;
}

}  // namespace

int VerifyCrc(TextReader& lines, std::string_view startPrefix,
              std::string_view endPrefix) {
  char line[kLineBufSize];
  std::optional<uint16_t> crc = LinesCrc(lines, line, startPrefix, endPrefix);
  if (!crc) return Failed(kInvalidReport);
  return CompareCrcLine(lines, line, *crc);
}

int ReportCrc(const std::string& path, std::string_view startPrefix,
              std::string_view endPrefix, CrcMode mode, int64_t offset) {
  auto file = DosFile::Open(path, OpenMode::kUpdate, FileKind::kBinary);
  if (!file) {
    return offset != 0 ? FailedUnmailed(kMailNotOpened) : Failed(kFileNotFound);
  }
  char line[kLineBufSize];
  if (offset != 0) file->Seek(offset, SEEK_SET);
  TextReader lines(*file);
  std::optional<uint16_t> crc = LinesCrc(lines, line, startPrefix, endPrefix);
  if (!crc) {
    file->Close();
    return Failed(kInvalidReport);
  }
  if (mode == CrcMode::kSeal) {
    // The seal goes where the reading stands: right after the block.
    bool ok = file->Seek(0, SEEK_CUR) && file->Write(CrcField(*crc));
    // Close comes first in the condition so that the file is closed even after a failed seek or
    // write; a failed close also counts as a failed seal.
    return file->Close() && ok ? ResultCode{kNoErrors} : kOwnFailure;
  }
  int result = CompareCrcLine(lines, line, *crc);
  file->Close();
  return result;
}

std::string BuildErrorReport(const MetaIndex& index, const CodecContext& ctx,
                             size_t* sealFrom) {
  const std::string reportName = ReportFileName(index.name);
  const int32_t estimate = index.missingCount * kBytesPerCorrectionLine;
  std::string msg = "#\n" + ctx.replyType + " " + ctx.replyCall + " @ " + ctx.replyBbs +
                    " < " + ctx.bbsCall + "\n";
  char text[160];
  msg += ctx.subDir + reportName + " <+KOVRAN\n\n";
  // Whole kilobytes, rounded down: 12 missing lines give 948 bytes and show as 0, 20 give 1580 and
  // show as 1.
  std::snprintf(text, sizeof text,
                "[Estimated least cor size: %ld Kb (at start point)]\n",
                static_cast<long>(estimate / 1024));
  msg += text;
  msg += "Please send a correction file for this error to KOVRAN @ " + ctx.bbsCall +
         "\nThanks.\n\n";
  *sealFrom = msg.size();
  // The seal search starts here, past the title, because a report name beginning with "7P" could
  // otherwise be taken for the start of the block. The leading space keeps this line itself out of
  // the block.
  msg += " go_text. " + reportName + "\n";
  // The line count is in hexadecimal, so 138 lines are written as 08A.
  std::snprintf(text, sizeof text, "7PLUS error report: %s %03X",
                UpperAscii(index.name).c_str(),
                static_cast<unsigned>(index.linesPerPart));
  msg += text;
  if (index.longName != index.name) msg += " /" + index.longName + "/";
  msg += " " + std::to_string(index.size) + "\n";
  msg += MissingLinesList(index);
  // The "00" line closes the sealed block. Its line feed is part of the end prefix, so a longer
  // line that merely starts with 00 does not end the block.
  std::snprintf(text, sizeof text, "[%lX]\n00\n",
                static_cast<unsigned long>(index.timestamp));
  msg += text;
  // The eight underscores hold the place of the seal, which has exactly that length.
  msg += "________\n stop_text.\n\n/EX\n";
  return msg;
}

ResultCode WriteErrorReport(const MetaIndex& index, bool indexOnly,
                            const CodecContext& ctx) {
  const std::string metaPath = MetafilePath(ctx.workDir, NameStem(index.name));
  auto meta = DosFile::Open(metaPath, OpenMode::kUpdate, FileKind::kBinary);
  if (!meta) return FailedUnmailed(kCannotOpenForWrite);
  int written = WriteMissingLines(*meta, index, MissingLinesMode::IndexMode);
  // The metafile is closed whatever the write returned; a close failure is reported only if the
  // write succeeded, else the write's own code is returned below.
  if (!meta->Close() && written == 0) return FailedUnmailed(kWriteError);
  if (written != 0) return static_cast<ResultCode>(written);
  if (indexOnly) return kNoErrors;

  if (!ctx.mail->CheckRollover()) return FailedUnmailed(kMailNotOpened);
  const int32_t estimate = index.missingCount * kBytesPerCorrectionLine;
  // Only an estimate strictly above the limit is withheld: with a limit of 7900, 100 missing lines
  // (7900) are mailed and 101 (7979) are not.
  const bool withheld = ctx.errorReportLimit != -1 && estimate > ctx.errorReportLimit;
  if (withheld && ctx.reportText) {
    *ctx.reportText = "\n" + UpperAscii(index.name) +
                      ":  Error request stopped, check ERRORS.BIG file\n\n";
  }
  size_t sealFrom = 0;
  std::string msg = BuildErrorReport(index, ctx, &sealFrom);
  SealText(&msg, sealFrom, "7P", "00\n");
  // ERRORS.BIG is no mail file: it keeps a lock of its own.
  AppendResult appended = withheld ? AppendMailMessage(ErrorsBigPath(ctx.workDir), msg)
                                   : ctx.mail->Append(msg);
  // The metafile already holds the new index here, so a failed append loses the message but not
  // the index, and ctx.done is left as it was.
  switch (appended) {
    case AppendResult::kOk:
      if (ctx.done) {
        ctx.done->errorReport = withheld ? CodecDone::Report::kWithheld : CodecDone::Report::kMailed;
        if (withheld) ctx.done->withheldIn = ErrorsBigPath(ctx.workDir);
      }
      return kNoErrors;
    case AppendResult::kOpenFailed:
      return FailedUnmailed(kMailNotOpened);
    case AppendResult::kWriteFailed:
      return FailedUnmailed(kWriteError);
  }
  return kOwnFailure;
}

/*
 * Brings an output file and its record file back into step after a run that ended early.
 * SettleFeedRecords reads and parses the records, compares the last one with the output's real
 * length, cuts off a half message, and leaves either one settled line or no record file. The
 * output is repaired before the records change, so a settle that is interrupted can simply run
 * again.
 */
#include "common/feed_records.h"

#include <cerrno>
#include <memory>

#include "common/dos_file.h"
#include "common/file_names.h"
#include "common/mail_append.h"

namespace {

// More than a record file of a run over the largest message base holds.
constexpr size_t kMaxRecordBytes = 64 << 20;

bool ParseNumber(std::string_view& text, bool mayBeNegative, int64_t* value) {
  bool negative = mayBeNegative && !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  size_t n = 0;
  int64_t v = 0;
  // At most 18 digits are taken, so v stays below 10^18 and cannot overflow int64_t. A 19th digit
  // stays in the text, where ParseRecord finds neither a space nor the line's end and refuses the
  // line.
  while (n < text.size() && text[n] >= '0' && text[n] <= '9' && n < 18) {
    v = v * 10 + (text[n] - '0');
    ++n;
  }
  if (n == 0) return false;
  text.remove_prefix(n);
  *value = negative ? -v : v;
  return true;
}

bool ParseRecord(std::string_view line, FeedRecord* record) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto field = [&](bool negative, int64_t* value, bool last) {
    if (!ParseNumber(line, negative, value)) return false;
    if (last) return line.empty();
    if (line.empty() || line.front() != ' ') return false;
    line.remove_prefix(1);
    return true;
  };
  // Exactly one space may part the fields, and only the message number may be negative; a before
  // above its after, as in 300 20 10, is no record.
  return field(false, &record->before, false) && field(false, &record->after, false) &&
         field(true, &record->number, true) && record->before <= record->after;
}

// The whole content of the record file, or nullopt when it cannot be read
// (with DosErrno() ENOENT when there is none).
std::optional<std::string> ReadRecordFile(const std::string& path) {
  auto in = DosFile::Open(path, OpenMode::kRead, FileKind::kBinary);
  if (!in) return std::nullopt;
  std::string text;
  char buf[4096];
  for (size_t n; text.size() < kMaxRecordBytes && (n = in->Read(buf, sizeof buf)) > 0;)
    text.append(buf, n);
  const bool ok = !in->Error();
  in->Close();
  if (!ok) return std::nullopt;
  return text;
}

// The output's length; 0 when it is missing.
std::optional<int64_t> OutputLength(std::string_view path) {
  std::optional<int64_t> length = DosFileLength(path);
  if (!length && DosErrno() == ENOENT) return 0;
  return length;
}

bool CutOutputBack(std::string_view path, int64_t length) {
  auto file = DosFile::Open(path, OpenMode::kUpdate, FileKind::kBinary);
  if (!file) return false;
  bool ok = file->Truncate(length);
  // Close stands first so that it runs even after a failed Truncate.
  return file->Close() && ok;
}

// The record file as the one line of |number|, put in place by rename.
bool WriteSettled(std::string_view outputPath, int64_t number) {
  const std::string temp = FeedRecordTempPathFor(outputPath);
  auto out = DosFile::Open(temp, OpenMode::kWrite, FileKind::kBinary);
  if (!out) return false;
  // An after of 0 is met by an output of any length, even a missing one, which OutputLength
  // reports as 0.
  bool ok = out->Write(FeedRecordLine({0, 0, number}));
  ok = out->Close() && ok;
  if (ok && DosRename(temp, FeedRecordPathFor(outputPath))) return true;
  DosDelete(temp);
  return false;
}

}  // namespace

std::string FeedRecordLine(const FeedRecord& record) {
  return std::to_string(record.before) + " " + std::to_string(record.after) + " " +
         std::to_string(record.number) + std::string(MailLineEnd());
}

std::vector<FeedRecord> ParseFeedRecords(std::string_view text) {
  std::vector<FeedRecord> records;
  for (size_t nl; (nl = text.find('\n')) != std::string_view::npos;) {
    FeedRecord record;
    if (!ParseRecord(text.substr(0, nl), &record)) break;
    records.push_back(record);
    text.remove_prefix(nl + 1);
  }
  return records;
}

FeedRecordsSettled SettleFeedRecords(std::string_view outputPath) {
  const std::string recordPath = FeedRecordPathFor(outputPath);
  std::optional<std::string> text = ReadRecordFile(recordPath);
  if (!text) return {DosErrno() == ENOENT, std::nullopt};
  const std::vector<FeedRecord> records = ParseFeedRecords(*text);
  std::optional<int64_t> whole;
  if (!records.empty()) {
    const FeedRecord& last = records.back();
    std::optional<int64_t> length = OutputLength(outputPath);
    if (!length) return {};
    if (*length >= last.after) {
      whole = last.number;
    } else {
      // With records 0 13 5 and 13 26 6 and an output of 20 bytes, 26 is not reached: the output
      // is cut to 13 and message 5 counts as the last whole one. Rewriting the records first would
      // lose the 13 needed for the cut.
      if (*length > last.before && !CutOutputBack(outputPath, last.before)) return {};
      if (records.size() >= 2) whole = records[records.size() - 2].number;
    }
  }
  if (!whole) return {DropFeedRecords(outputPath), std::nullopt};
  // A file that already is the one settled line is not written again.
  const bool settled = records.size() == 1 && records[0].after == 0;
  if (!settled && !WriteSettled(outputPath, *whole)) return {};
  return {true, whole};
}

bool DropFeedRecords(std::string_view outputPath) {
  return DosDelete(FeedRecordPathFor(outputPath)) || DosErrno() == ENOENT;
}

/*
 * Scans ERRORS.BIG for complete reports and keeps one fixed-size record for each in a temporary
 * file, so that a list of reports can be walked or changed by number without being held in memory.
 * ScanNextReport fills an entry, Append encodes it at the file position, and Flush confirms the
 * writes. Afterwards Seek and ReadNext walk the records in order, while Read and Write reach a
 * single one. All of these share one file position, so a walk must seek again after any other
 * access.
 */
#include "desk/report_index.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/text_line.h"

namespace {

void PutLE(unsigned char* p, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Bytes 34 12 give 0x1234. The upper bits stay zero for short fields, so callers restore the sign
// with a cast: FF FF becomes -1 through int16_t.
uint32_t GetLE(const unsigned char* p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= uint32_t(p[i]) << (8 * i);
  return value;
}

// Writes no terminator: the record must be zeroed beforehand. With a field of 7, "ABCDEFGH" is
// stored as "ABCDEF" and a zero.
void PutText(unsigned char* p, size_t field, std::string_view text) {
  std::memcpy(p, text.data(), std::min(text.size(), field - 1));
}

std::string GetText(const unsigned char* p, size_t field) {
  size_t n = 0;
  while (n < field - 1 && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The piece as the scan formats see it: a C string.
std::string CString(std::string_view piece) { return std::string(UpToNul(piece)); }

}  // namespace

ReportRecord EncodeReportEntry(const ReportEntry& entry) {
  ReportRecord r{};
  PutLE(&r[0], static_cast<uint16_t>(entry.ask), 2);
  PutLE(&r[2], static_cast<uint32_t>(entry.offset), 4);
  PutLE(&r[6], static_cast<uint32_t>(entry.corSizeKb), 4);
  PutText(&r[10], kCallField, entry.to);
  PutText(&r[17], kCallField, entry.route);
  PutText(&r[24], kTitleField, entry.title);
  return r;
}

ReportEntry DecodeReportEntry(const ReportRecord& r) {
  ReportEntry entry;
  entry.ask = static_cast<int16_t>(GetLE(&r[0], 2));
  entry.offset = static_cast<int32_t>(GetLE(&r[2], 4));
  entry.corSizeKb = static_cast<int32_t>(GetLE(&r[6], 4));
  entry.to = GetText(&r[10], kCallField);
  entry.route = GetText(&r[17], kCallField);
  entry.title = GetText(&r[24], kTitleField);
  return entry;
}

// Up to five characters are taken after the slash, so that "/EXTRA" is compared as "EXTRA" and
// does not pass for "/EX". The slash must be the first character.
bool IsReportEnd(std::string_view piece) {
  std::string text = CString(piece);
  char word[6];
  return std::sscanf(text.c_str(), "/%5[^\r\n]", word) == 1 && DosNameEqual(word, "EX");
}

// Only kReport leaves a complete entry; the other results may come after some fields were already
// overwritten. A report cut off before its end line gives kNoMore and so is not indexed.
ScanResult ScanNextReport(DosFile& errors, ReportEntry& entry) {
  std::string piece;
  char to[7], route[7], title[54];
  // The header line.
  for (;;) {
    // Taken before the read, so that the offset is that of the header line itself, where
    // ReadReport later seeks and checks the call and route again.
    int64_t pos = errors.Tell();
    PieceEnd end = ReadTextPiece(errors, kReportPiece, piece);
    if (end == PieceEnd::kError) return ScanResult::kReadError;
    if (end == PieceEnd::kNone) return ScanResult::kNoMore;
    std::string text = CString(piece);
    if (std::sscanf(text.c_str(), " SP %6[a-zA-Z0-9] @ %6[a-zA-Z0-9]", to, route) == 2) {
      // The record has four bytes for the offset, so a header beyond INT32_MAX ends the scan.
      if (pos < 0 || pos > INT32_MAX) return ScanResult::kNoMore;
      entry.offset = static_cast<int32_t>(pos);
      break;
    }
  }
  // The title line; a blank one ends the index.
  PieceEnd end = ReadTextPiece(errors, kReportPiece, piece);
  if (end == PieceEnd::kError) return ScanResult::kReadError;
  if (end == PieceEnd::kNone) return ScanResult::kNoMore;
  std::string text = CString(piece);
  if (std::sscanf(text.c_str(), " %53[^\r\n]", title) != 1) return ScanResult::kNoMore;
  entry.ask = 1;
  entry.to = to;
  entry.route = route;
  entry.title = title;
  entry.corSizeKb = -1;
  // The body up to the end line; only its first non-empty line may state
  // the size.
  bool first = true;
  for (;;) {
    end = ReadTextPiece(errors, kReportPiece, piece);
    if (end == PieceEnd::kError) return ScanResult::kReadError;
    if (end == PieceEnd::kNone) return ScanResult::kNoMore;
    // Blank lines before the size line must not use up the one chance to read it.
    if (piece == "\n") continue;
    if (first) {
      first = false;
      text = UpperAscii(CString(piece));
      long long kb;
      if (std::sscanf(text.c_str(), "[ESTIMATED LEAST COR SIZE: %lld", &kb) == 1) {
        // Clamped to fit the record: 3000000000 is kept as 2147483647. Without a size line the -1
        // set above stays.
        entry.corSizeKb = kb > INT32_MAX   ? INT32_MAX
                          : kb < INT32_MIN ? INT32_MIN
                                           : int32_t(kb);
      }
    }
    if (IsReportEnd(piece)) return ScanResult::kReport;
  }
}

ReportIndex::ReportIndex(std::unique_ptr<DosFile> file) : file_(std::move(file)) {}
ReportIndex::~ReportIndex() = default;

std::unique_ptr<ReportIndex> ReportIndex::Create() {
  std::unique_ptr<DosFile> file = DosFile::Temp();
  if (!file) return nullptr;
  return std::unique_ptr<ReportIndex>(new ReportIndex(std::move(file)));
}

bool ReportIndex::Append(const ReportEntry& entry) {
  ReportRecord r = EncodeReportEntry(entry);
  return file_->Write(r.data(), r.size());
}

bool ReportIndex::Flush() { return file_->Flush() && !file_->Error(); }

// Records count from 0. A number past the last one is not refused here; the read that follows
// comes up short.
bool ReportIndex::Seek(int32_t i) {
  return i >= 0 && file_->Seek(int64_t(i) * int64_t(kRecordSize), SEEK_SET);
}

// A short read returns false and leaves |entry| untouched.
bool ReportIndex::ReadNext(ReportEntry& entry) {
  ReportRecord r;
  if (file_->Read(r.data(), r.size()) != r.size()) return false;
  entry = DecodeReportEntry(r);
  return true;
}

bool ReportIndex::Read(int32_t i, ReportEntry& entry) {
  return Seek(i) && ReadNext(entry);
}

// Equal record sizes let an entry be replaced in place without touching its neighbours.
bool ReportIndex::Write(int32_t i, const ReportEntry& entry) {
  ReportRecord r = EncodeReportEntry(entry);
  return Seek(i) && file_->Write(r.data(), r.size()) && file_->Flush();
}

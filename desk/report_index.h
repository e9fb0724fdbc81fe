// The report index of the desk: one fixed record of 85 bytes per error
// report of ERRORS.BIG, in the order in which the reports stand there, kept
// in an anonymous temporary file so that memory does not grow with the
// number of reports. Record i lies at byte 85 * i. Integers little-endian:
//
//   offset width field
//        0     2 ask        signed 16-bit: non-zero = Yes (mail it), 0 = No
//        2     4 offset     signed 32-bit byte position of the report's
//                           header line (the " SP" line) in ERRORS.BIG
//        6     4 corSizeKb  signed 32-bit stated least correction size in
//                           kilobytes; -1 when the report does not state it
//       10     7 to         addressee call, 1 to 6 letters or digits, NUL-ended
//       17     7 route      BBS after the "@", 1 to 6 letters or digits, NUL-ended
//       24    54 title      at most 53 characters, NUL-ended
//       78     7            zero bytes
#ifndef DESK_REPORT_INDEX_H_
#define DESK_REPORT_INDEX_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class DosFile;

inline constexpr size_t kRecordSize = 85;
inline constexpr size_t kCallField = 7;
inline constexpr size_t kTitleField = 54;

struct ReportEntry {
  int16_t ask = 1;
  int32_t offset = 0;
  int32_t corSizeKb = -1;
  std::string to;     // at most 6 characters
  std::string route;  // at most 6 characters
  std::string title;  // at most 53 characters
};

using ReportRecord = std::array<unsigned char, kRecordSize>;
static_assert(sizeof(ReportRecord) == kRecordSize);
static_assert(2 + 4 + 4 + 2 * kCallField + kTitleField + 7 == kRecordSize);

ReportRecord EncodeReportEntry(const ReportEntry& entry);
ReportEntry DecodeReportEntry(const ReportRecord& record);

// The pieces in which the desk reads ERRORS.BIG: at most 98 characters, a
// longer line is seen as several pieces.
inline constexpr size_t kReportPiece = 98;

// Whether |piece| ends a report: a "/" in the first column followed by 1 to
// 5 characters other than CR and LF that are "EX" in any case.
bool IsReportEnd(std::string_view piece);

enum class ScanResult { kReport, kNoMore, kReadError };

// Scans ERRORS.BIG (open as text) from its current position for the next
// complete report and fills |entry| with ask = 1. kNoMore at the end of the
// file, after a header line followed by a blank title line, when the last
// report has no end line, or when a report starts beyond the reach of the
// 32-bit offset.
ScanResult ScanNextReport(DosFile& errors, ReportEntry& entry);

// The index file, holding one record in memory at a time.
class ReportIndex {
 public:
  // nullptr when the temporary file cannot be created.
  static std::unique_ptr<ReportIndex> Create();

  bool Append(const ReportEntry& entry);
  bool Flush();
  // Reads record |i| into |entry|; false at the end or on an error.
  bool Read(int32_t i, ReportEntry& entry);
  // Reads the record after the last one read or written.
  bool ReadNext(ReportEntry& entry);
  bool Write(int32_t i, const ReportEntry& entry);
  bool Seek(int32_t i);
  ~ReportIndex();

 private:
  explicit ReportIndex(std::unique_ptr<DosFile> file);
  std::unique_ptr<DosFile> file_;
};

#endif  // DESK_REPORT_INDEX_H_

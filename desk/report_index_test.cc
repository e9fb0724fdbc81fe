/*
 * Checks that reports written as text come back from the scanner with the right fields, offsets
 * and end, and that the index keeps them. Report() builds the bytes of one report, ScanAll() puts
 * them in a file and collects entries until the scan gives something other than kReport, and the
 * tests compare these with values worked out from the bytes. The large-file test and the index
 * test open the file themselves, since one needs holes in it and the other passes the entries on
 * to a ReportIndex.
 */
#include "desk/report_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"

namespace {

// A report as kovran withholds it, with CR LF line ends.
std::string Report(
    const std::string& to, const std::string& route, const std::string& title,
    const std::string& sizeLine = "[Estimated least cor size: 3 Kb (at start point)]",
    const std::string& end = "/EX") {
  // The "#" line takes 3 bytes with its CR LF, so the SP line starts at byte 3 of the text; the
  // offsets expected below are built on that 3.
  std::string text =
      "#\r\nSP " + to + " @ " + route + " < TEST1\r\n" + title + "\r\n\r\n";
  // An empty |sizeLine| leaves out the whole line, not just its text, so the first body line is
  // then the "Please send" one and the size counts as not stated.
  if (!sizeLine.empty()) text += sizeLine + "\r\n";
  text += "Please send a correction file for this error to KOVRAN @ TEST1\r\nThanks.\r\n";
  // None of the body lines has a "/" in the first column, so |end| alone can end the report.
  text +=
      " go_text. FOO.ERR\r\n7PLUS error report: FOO.BIN 050 6000\r\n01\r\n04F FFF\r\n";
  text += "[5A8C6E21]\r\n00\r\nCRC 1234\r\n stop_text.\r\n\r\n" + end + "\r\n";
  return text;
}

// gtest makes a new fixture object for each test, so |tmp_| is built anew and no test relies on a
// file that another one put there.
class ReportIndexTest : public ::testing::Test {
 protected:
  // Scans |bytes| as ERRORS.BIG and returns every report found.
  std::vector<ReportEntry> ScanAll(const std::string& bytes, ScanResult* last = nullptr) {
    tmp_.Put("ERRORS.BIG", bytes);
    auto in = DosFile::Open(tmp_.Path("ERRORS.BIG"), OpenMode::kRead, FileKind::kText);
    EXPECT_TRUE(in);
    std::vector<ReportEntry> found;
    // One entry serves all the scans, so a field that a scan left untouched would carry over from
    // the report before. A report without a size line must therefore come back with -1 even after
    // one that stated 3.
    ReportEntry entry;
    ScanResult r;
    while ((r = ScanNextReport(*in, entry)) == ScanResult::kReport)
      found.push_back(entry);
    if (last != nullptr) *last = r;
    return found;
  }
  TempDirForTest tmp_;
};

TEST_F(ReportIndexTest, RecordLayoutIsLittleEndianWithNulEndedTexts) {
  ReportEntry e;
  e.ask = 1;
  e.offset = 0x01020304;
  e.corSizeKb = -1;
  e.to = "KOVRAN";
  e.route = "DB0XYZ";
  e.title = std::string(53, 'T');
  ReportRecord r = EncodeReportEntry(e);
  std::string bytes(r.begin(), r.end());
  // The explicit length 2 keeps the NUL that is the high byte of ask; without it the string would
  // stop after the 01. The parts add up to 2 + 4 + 4 + 7 + 7 + 54 + 7 = 85 bytes.
  std::string expected = std::string("\x01\x00", 2) + "\x04\x03\x02\x01" +
                         "\xFF\xFF\xFF\xFF" + "KOVRAN" + std::string(1, '\0') + "DB0XYZ" +
                         std::string(1, '\0') + std::string(53, 'T') +
                         std::string(1, '\0') + std::string(7, '\0');
  EXPECT_EQ(bytes, expected);
  ReportEntry back = DecodeReportEntry(r);
  EXPECT_EQ(back.ask, 1);
  EXPECT_EQ(back.offset, 0x01020304);
  EXPECT_EQ(back.corSizeKb, -1);
  EXPECT_EQ(back.to, "KOVRAN");
  EXPECT_EQ(back.route, "DB0XYZ");
  EXPECT_EQ(back.title, e.title);
  // A record of garbage decodes to texts within their fields.
  ReportRecord junk;
  // No field holds a NUL now, yet the last byte of each must stay out of the text: 6 characters
  // from a field of 7, 53 from one of 54.
  junk.fill(0x41);
  ReportEntry j = DecodeReportEntry(junk);
  EXPECT_EQ(j.to.size(), 6u);
  EXPECT_EQ(j.title.size(), 53u);
}

TEST_F(ReportIndexTest, EndLine) {
  // The last case gives its length, 9, because a string made from the bare literal would end at
  // the NUL. It expects what follows the NUL not to count, so that "/EX" is left.
  const struct {
    std::string piece;
    bool ends;
  } cases[] = {
      {"/EX\n", true},
      {"/ex\n", true},
      {"/Ex", true},
      {"/EX\r\n", true},
      {"/EXIT\n", false},
      {"/EX \n", false},
      {" /EX\n", false},
      {"/\n", false},
      {"EX\n", false},
      {"/E\n", false},
      {std::string("/EX\0junk\n", 9), true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsReportEnd(c.piece), c.ends) << c.piece;
}

TEST_F(ReportIndexTest, FindsReportsWithTheirFieldsAndOffsets) {
  // The three differ in their size line: 3 Kb, none and 0 Kb, so a stated 0 must stay apart from
  // the -1 for no size. The last one also ends in a lower-case "/ex".
  std::string a = Report("KOVRAN", "DB0XYZ", "FOO.ERR <+KOVRAN");
  std::string b = Report("DL1ABC", "DB0ABC", "   BAR.ERR <+KOVRAN", "");
  std::string c =
      Report("X", "Y", "Z", "[estimated least cor size: 0 Kb (at start point)]", "/ex");
  auto found = ScanAll(a + b + c);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].offset, 3);  // after the "#" line
  EXPECT_EQ(found[0].to, "KOVRAN");
  EXPECT_EQ(found[0].route, "DB0XYZ");
  EXPECT_EQ(found[0].title, "FOO.ERR <+KOVRAN");
  EXPECT_EQ(found[0].corSizeKb, 3);
  EXPECT_EQ(found[0].ask, 1);
  // |b| starts at a.size() and its "#" line takes 3 more bytes. Each CR LF must count as two bytes
  // although the file is open as text.
  EXPECT_EQ(found[1].offset, int32_t(a.size() + 3));
  EXPECT_EQ(found[1].title, "BAR.ERR <+KOVRAN");  // leading blanks dropped
  EXPECT_EQ(found[1].corSizeKb, -1);              // no size line
  EXPECT_EQ(found[2].corSizeKb, 0);               // the size line in small letters counts
  EXPECT_EQ(found[2].to, "X");
}

// ERRORS.BIG past 2 GiB and past 4 GiB, made sparse: a report whose
// header line lies within the 32-bit offset is found with its offset; one
// beyond it ends the index, also where its position taken modulo 2^32 (as a
// 32-bit long or off_t would take it) would look like a small one.
TEST_F(ReportIndexTest, OffsetsPastTwoAndFourGigabytes) {
  // The header lies at INT32_MAX - 197, within reach. The report is longer than 200 bytes, so its
  // end lies past INT32_MAX, which must not matter.
  const int64_t kLast = INT32_MAX - 200;  // the last report's "#" line
  const int64_t kPastTwo = (int64_t(1) << 31) + 1000;
  // The header lies at 2^32 + 103, which cut to 32 bits would be 103.
  const int64_t kPastFour = (int64_t(1) << 32) + 100;
  const std::string path = tmp_.Path("ERRORS.BIG");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const struct {
    int64_t at;
    std::string report;
  } reports[] = {{kLast, Report("KOVRAN", "DB0AAA", "LAST.ERR")},
                 {kPastTwo, Report("KOVRAN", "DB0BBB", "BEYOND.ERR")},
                 {kPastFour, Report("KOVRAN", "DB0CCC", "WRAPS.ERR")}};
  for (const auto& r : reports) {
    // Writing past the end leaves holes that read as zero bytes, so the length exceeds 4 GiB
    // without that much data being written.
    ASSERT_EQ(pwrite(fd, r.report.data(), r.report.size(), off_t(r.at)),
              ssize_t(r.report.size()));
  }
  close(fd);
  auto in = DosFile::Open(path, OpenMode::kRead, FileKind::kText);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->Length(), kPastFour + int64_t(reports[2].report.size()));
  // From a little before the last report that fits: it, then the end.
  ASSERT_TRUE(in->Seek(kLast - 10, SEEK_SET));
  ReportEntry entry;
  // The seek spares reading 2 GiB of zeros. The ten zeros still read share the line of the "#", so
  // the SP line starts in the first column.
  ASSERT_EQ(ScanNextReport(*in, entry), ScanResult::kReport);
  EXPECT_EQ(entry.offset, kLast + 3);  // after "#" CR LF
  EXPECT_EQ(entry.title, "LAST.ERR");
  // The scan goes on through the hole to the header at 2^31 + 1003, which is above INT32_MAX: the
  // answer must be kNoMore, not a report with a negative offset.
  EXPECT_EQ(ScanNextReport(*in, entry), ScanResult::kNoMore);
  // From just before the one past 4 GiB.
  ASSERT_TRUE(in->Seek(kPastFour - 10, SEEK_SET));
  EXPECT_EQ(ScanNextReport(*in, entry), ScanResult::kNoMore);
}

TEST_F(ReportIndexTest, ScanRules) {
  const std::string good = Report("KOVRAN", "DB0XYZ", "GOOD.ERR");
  // |titles| lists what must be found, in file order. Where |good| follows another report, its
  // title tells whether the scan went on or stopped: after the call of 7 characters GOOD.ERR is
  // found, after a blank title it is not.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> titles;
  } cases[] = {
      {"last report without an end line",
       good + "#\r\nSP A @ B\r\nLAST\r\n\r\nbody\r\n",
       {"GOOD.ERR"}},
      {"a call of 7 characters is no header: its lines are passed over",
       "SP KOVRAN7 @ DB0XYZ\r\nSEVEN\r\n/EX\r\n" + good,
       {"GOOD.ERR"}},
      {"a blank title line ends the index", "SP A @ B\r\n   \r\n/EX\r\n" + good, {}},
      {"an empty title line ends the index",
       good + "SP A @ B\r\n\r\n/EX\r\n" + good,
       {"GOOD.ERR"}},
      {"longer end words and blanks do not end a report",
       "SP A @ B\r\nONE\r\n/EXIT\r\n/EX \r\n /EX\r\nmore\r\n/eX\r\n",
       {"ONE"}},
      {"only the first body line states the size",
       "SP A @ B\r\nONE\r\n\r\n\r\nfirst\r\n[Estimated least cor size: 9 Kb]\r\n/EX\r\n",
       {"ONE"}},
      {"no header at all", "hello\r\n/EX\r\n\r\n", {}},
      {"empty file", "", {}},
      {"header and title at the end of the file", "SP A @ B\r\nTITLE", {}},
      {"blanks in the header", "  SP   A  @  B < C\r\nT\r\n/EX", {"T"}},
      {"lower-case sp is no header", "sp A @ B\r\nT\r\n/EX\r\n", {}},
  };
  for (const auto& c : cases) {
    auto found = ScanAll(c.bytes);
    std::vector<std::string> titles;
    for (const auto& e : found) titles.push_back(e.title);
    // EXPECT lets the remaining cases run after a mismatch, and |what| names the one that failed.
    EXPECT_EQ(titles, c.titles) << c.what;
  }
}

TEST_F(ReportIndexTest, FieldLimits) {
  // A route is cut where an addressee is not: DB0XYZ7 becomes DB0XYZ, while in ScanRules KOVRAN7
  // makes the line no header. The size 99999999999 does not fit in 32 bits and is held at
  // 2147483647; -5 is kept as read.
  auto found =
      ScanAll("SP KOVRAN @ DB0XYZ7.#BAY\r\n" + std::string(70, 'T') + "\r\n/EX\r\n" +
              "SP A @ B-C\r\nT\r\n[Estimated least cor size: 99999999999 Kb\r\n/EX\r\n" +
              "SP A @ B\r\nT\r\n[Estimated least cor size: -5 Kb\r\n/EX\r\n");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].route, "DB0XYZ");  // cut to 6
  EXPECT_EQ(found[0].title, std::string(53, 'T'));
  EXPECT_EQ(found[1].route, "B");  // ends at the first other character
  EXPECT_EQ(found[1].corSizeKb, INT32_MAX);
  EXPECT_EQ(found[2].corSizeKb, -5);
}

TEST_F(ReportIndexTest, LongLinesAreReadInPieces) {
  // A header line of 98 characters and more: its rest is a piece of its own
  // and is taken as the title line; an end line after 98 characters of a
  // line ends the report.
  std::string header = "SP A @ B" + std::string(90, ' ');  // 98 characters
  // With one blank fewer the first piece would take in the R, and the title would be EST.
  auto found = ScanAll(header + "REST\r\nX\r\n" + std::string(98, 'x') + "/EX\r\n");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].title, "REST");
}

TEST_F(ReportIndexTest, GarbageNeverCrashes) {
  std::string bytes;
  // A fixed seed gives the same noise in every run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1103515245 + 12345;
    bytes += static_cast<char>(seed >> 16);
    // This puts 40 reports into the noise, the first after a single noise byte. The "#" line
    // shields the header: whatever the byte is, SP still starts a line.
    if (i % 5000 == 0) bytes += Report("A", "B", "IN THE NOISE");
  }
  bytes += std::string(100000, 'L');  // one very long line
  auto found = ScanAll(bytes);
  // Only a lower bound is sure: noise may happen to form a header with a blank title line, which
  // ends the index early.
  EXPECT_GE(found.size(), 1u);
  for (const auto& e : found) {
    EXPECT_LE(e.to.size(), 6u);
    EXPECT_LE(e.route.size(), 6u);
    EXPECT_LE(e.title.size(), 53u);
    EXPECT_GE(e.offset, 0);
  }
}

TEST_F(ReportIndexTest, FortyThousandReportsInTheIndexFile) {
  std::string bytes;
  size_t lastOffset = 0;
  // 40000 is more than 32767, the highest record number a signed 16-bit integer could hold.
  for (int i = 0; i < 40000; ++i) {
    lastOffset = bytes.size() + 3;
    bytes += Report("C" + std::to_string(i % 1000), "B", "T" + std::to_string(i));
  }
  tmp_.Put("ERRORS.BIG", bytes);
  auto in = DosFile::Open(tmp_.Path("ERRORS.BIG"), OpenMode::kRead, FileKind::kText);
  ASSERT_TRUE(in);
  auto index = ReportIndex::Create();
  ASSERT_TRUE(index);
  ReportEntry entry;
  int32_t n = 0;
  while (ScanNextReport(*in, entry) == ScanResult::kReport) {
    ASSERT_TRUE(index->Append(entry));
    ++n;
  }
  EXPECT_EQ(n, 40000);
  ASSERT_TRUE(index->Flush());
  // Records count from 0, so the last is 39999, at byte 85 * 39999 = 3399915.
  ASSERT_TRUE(index->Read(39999, entry));
  EXPECT_EQ(entry.title, "T39999");
  EXPECT_EQ(entry.offset, int32_t(lastOffset));
  entry.ask = 0;
  // |entry| still holds the last report, so record 32768 takes over its fields with ask = 0.
  // Reading 32769 afterwards shows that the write did not reach into the next record.
  ASSERT_TRUE(index->Write(32768, entry));
  ASSERT_TRUE(index->Read(32768, entry));
  EXPECT_EQ(entry.ask, 0);
  ASSERT_TRUE(index->Read(32769, entry));
  EXPECT_EQ(entry.ask, 1);
  EXPECT_EQ(entry.title, "T32769");
  // 40000 is one past the last record, right at the end of the file.
  EXPECT_FALSE(index->Read(40000, entry));
}

}  // namespace

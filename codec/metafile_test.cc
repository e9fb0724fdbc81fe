/*
 * Checks how a bitmap of missing lines is searched, turned into bytes or text, and written to a
 * file. Ranges given as half-open pairs become a MetaIndex through WithMissing; Runs reads them
 * back and Describe makes them text, so that a failure prints readable pairs. The layout and list
 * tests compare strings in memory. The file tests write through DosFile in a temporary directory,
 * where the size field decides the offset of the index.
 */
#include "codec/metafile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"

namespace {

// Fills only the bitmap and the part length; tests that check index bytes set missingCount, the
// names and the size themselves.
MetaIndex WithMissing(const std::vector<std::pair<int32_t, int32_t>>& ranges,
                      uint16_t linesPerPart = 80) {
  MetaIndex index;
  index.linesPerPart = linesPerPart;
  for (auto [first, end] : ranges) {
    for (int32_t g = first; g < end; ++g) index.SetMissing(g);
  }
  return index;
}

std::vector<std::pair<int32_t, int32_t>> Runs(const MetaIndex& index) {
  std::vector<std::pair<int32_t, int32_t>> runs;
  MissingRun run;
  // Each search resumes at the end of the last run. That end is exclusive, so no line is skipped
  // between runs.
  for (int32_t from = 0; NextMissingRun(index, from, &run); from = run.end)
    runs.emplace_back(run.first, run.end);
  return runs;
}

std::string Describe(const std::vector<std::pair<int32_t, int32_t>>& runs) {
  std::string out;
  for (auto [a, b] : runs) out += "(" + std::to_string(a) + "," + std::to_string(b) + ")";
  return out;
}

TEST(MetafileTest, RunFinderGivesMaximalRunsInOrder) {
  using Ranges = std::vector<std::pair<int32_t, int32_t>>;
  // Each case is both input and expected result, so its ranges must be ascending, non-empty and
  // apart: touching ranges would come back merged as one run.
  const Ranges cases[] = {
      {},
      {{7, 8}},
      {{0, 16}},                   // one full word
      {{14, 18}},                  // across a word boundary
      {{0, 1}, {15, 17}, {31, 32}},
      {{16, 48}},                  // two full words
      {{3, 5}, {100, 131}, {4000, 4001}},
      {{kBitmapLines - 1, kBitmapLines}},  // the last line of the bitmap
      {{kBitmapLines - 40, kBitmapLines}},
      {{0, kBitmapLines}},
  };
  for (const Ranges& ranges : cases) {
    EXPECT_EQ(Describe(Runs(WithMissing(ranges))), Describe(ranges)) << Describe(ranges);
  }
}

TEST(MetafileTest, FirstMissingLinesInOrderUpToTheMost) {
  using Ranges = std::vector<std::pair<int32_t, int32_t>>;
  // The limit may fall inside a run: with at most 4, the ranges 3..5 and 100..131 give 3, 4, 100,
  // 101.
  const struct {
    Ranges missing;
    size_t most;
    std::vector<int32_t> first;
  } cases[] = {
      {{}, 8, {}},
      {{{7, 8}}, 8, {7}},
      {{{3, 5}, {100, 131}}, 4, {3, 4, 100, 101}},
      {{{0, kBitmapLines}}, 3, {0, 1, 2}},
      {{{kBitmapLines - 2, kBitmapLines}}, 8, {kBitmapLines - 2, kBitmapLines - 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstMissingLines(WithMissing(c.missing), c.most), c.first)
        << Describe(c.missing);
  }
}

TEST(MetafileTest, LinesOutsideTheBitmapAreNeverSet) {
  MetaIndex index;
  index.SetMissing(-1);
  index.SetMissing(kBitmapLines);
  index.SetMissing(kBitmapLines + 1000);
  EXPECT_TRUE(Runs(index).empty());
  EXPECT_FALSE(index.IsMissing(kBitmapLines));
}

TEST(MetafileTest, IndexBytesAreTheDocumentedLayout) {
  MetaIndex index = WithMissing({{5, 6}, {14, 18}});
  index.name = "file.zip";
  index.longName = "file.zip";
  // Four different bytes, so that a swapped byte order shows up in the comparison.
  index.size = 0x01020304;
  index.timestamp = 0xA1B2C3D4;
  index.missingCount = 5;
  std::string expected = "7PLUS-index\nfile.zip\nfile.zip\n";
  // The explicit lengths keep the NUL bytes, at which a plain C string would end.
  expected += std::string("\xD4\xC3\xB2\xA1", 4);          // timestamp
  expected += std::string("\x50\x00", 2);                  // lines per part
  expected += std::string("\x05\x00\x00\x00", 4);          // missing count
  expected += std::string("\x05\0\0\0\x06\0\0\0", 8);      // run 5..6
  expected += std::string("\x0E\0\0\0\x12\0\0\0", 8);      // run 14..18
  // Closes the run list, in the place where the next run's first line would stand.
  expected += std::string("\xFF\xFF\xFF\xFF", 4);
  expected += std::string("\x04\x03\x02\x01", 4);          // size
  EXPECT_EQ(MetaIndexBytes(index), expected);
}

TEST(MetafileTest, ListModeRowsAndPartBlocks) {
  const struct {
    std::vector<std::pair<int32_t, int32_t>> missing;
    std::string list;
  } cases[] = {
      {{}, "FFF\n"},
      {{{0, 1}}, "01\n000 FFF\n"},
      {{{0, 20}},
       "01\n000 001 002 003 004 005 006 007 008 009 00A 00B 00C 00D 00E 00F 010 011\n"
       "012 013 FFF\n"},
      {{{0, 18}},
       "01\n000 001 002 003 004 005 006 007 008 009 00A 00B 00C 00D 00E 00F 010 011\nFFF\n"},
      {{{79, 81}}, "01\n04F FFF\n02\n000 FFF\n"},  // across a part boundary
      {{{3, 4}, {165, 166}}, "01\n003 FFF\n03\n005 FFF\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MissingLinesList(WithMissing(c.missing)), c.list) << Describe(c.missing);
  }
  EXPECT_EQ(MissingLinesList(WithMissing({{254 * 80 + 1, 254 * 80 + 2}})), "FF\n001 FFF\n");
  EXPECT_EQ(MissingLinesList(WithMissing({{3, 4}}, 0)), "FFF\n");
}

class MetafileFileTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so an injected fault can't leak into the next test.
  void TearDown() override { ClearFaults(); }
  TempDirForTest tmp_;
};

TEST_F(MetafileFileTest, IndexGoesAtSizeAndCutsWhatFollows) {
  MetaIndex index = WithMissing({{1, 3}});
  index.name = index.longName = "a.bin";
  index.size = 200;
  index.missingCount = 2;
  // Made by the same function the writer is checked against, so this test covers the position, not
  // the layout.
  const std::string tail = MetaIndexBytes(index);
  // Data shorter than the size, equal to it, and longer with an old, longer
  // index behind it: the index always starts at the size and ends the file.
  for (size_t data : {size_t{150}, size_t{200}, size_t{5000}}) {
    tmp_.Put("a.7mf", std::string(data, 'x'));
    auto f = DosFile::Open(tmp_.Path("a.7mf"), OpenMode::kUpdate, FileKind::kBinary);
    ASSERT_TRUE(f);
    EXPECT_EQ(WriteMissingLines(*f, index, MissingLinesMode::IndexMode), 0);
    ASSERT_TRUE(f->Close());
    std::string bytes = tmp_.Get("a.7mf");
    ASSERT_EQ(bytes.size(), 200 + tail.size()) << data;
    EXPECT_EQ(bytes.substr(200), tail) << data;
    // 0xC8 is 200: the last four bytes lead back to the start of the index.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\xC8\0\0\0", 4)) << data;
  }
}

TEST_F(MetafileFileTest, FailedIndexWriteIsReported) {
  MetaIndex index = WithMissing({{1, 3}});
  index.name = index.longName = "a.bin";
  index.size = 10;
  tmp_.Put("a.7mf", std::string(10, 'x'));
  auto f = DosFile::Open(tmp_.Path("a.7mf"), OpenMode::kUpdate, FileKind::kBinary);
  ASSERT_TRUE(f);
  InjectFault(FileOp::kWrite, 1, ENOSPC);
  testing::internal::CaptureStdout();
  EXPECT_EQ(WriteMissingLines(*f, index, MissingLinesMode::IndexMode), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nWrite error.\n");
  f->Close();
}

TEST_F(MetafileFileTest, LittleEndianFieldsRoundTrip) {
  std::string fields;
  PutLE32(&fields, 0x11223344);
  // The top bit is set, so a sign extended on reading would show.
  PutLE16(&fields, 0xBEEF);
  PutLE32(&fields, 0xFFFFFFFF);
  EXPECT_EQ(fields, std::string("\x44\x33\x22\x11\xEF\xBE\xFF\xFF\xFF\xFF", 10));
  tmp_.Put("le", fields);
  auto f = DosFile::Open(tmp_.Path("le"), OpenMode::kRead, FileKind::kBinary);
  ASSERT_TRUE(f);
  EXPECT_EQ(GetLE32(*f), 0x11223344u);
  EXPECT_EQ(GetLE16(*f), 0xBEEF);
  EXPECT_EQ(GetLE32(*f), 0xFFFFFFFFu);
}

}  // namespace

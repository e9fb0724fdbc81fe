#include "codec/correction_apply.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "codec/decoder_test_support.h"
#include "codec/encoder.h"
#include "codec/error_report.h"
#include "codec/metafile.h"
#include "common/dos_file.h"

namespace {

constexpr uint32_t kStamp = 0x5A8C6E21;  // the stamp of EncodeForTest

class ApplyCorrectionTest : public DecoderFixture {
 protected:
  // A pending metafile of |data| whose global lines |missing| did not arrive.
  void Pending(const std::string& data, const std::vector<int>& missing) {
    data_ = data;
    std::filesystem::create_directory(tmp_.Path("dl"));
    tmp_.Put("dl/foo.zip", data);
    ASSERT_TRUE(DosSetTimeStamp(tmp_.Path("dl/foo.zip"), kStamp));
    auto parts = EncodeForTest(data, "foo", "zip", kStamp);
    std::vector<int> sorted = missing;
    std::sort(sorted.rbegin(), sorted.rend());
    for (int g : sorted) {
      auto& lines = parts[g / kLinesPerPart].lines;
      lines.erase(lines.begin() + TestPart::Code(g % kLinesPerPart));
    }
    Stage(parts);
    std::filesystem::remove(tmp_.Path("conv/foo.zip"));
    ASSERT_EQ(Decode(parts.size() == 1 ? "FOO.7PL" : "FOO.P01"), 0) << console_;
    ASSERT_TRUE(std::filesystem::exists(tmp_.Path("work/foo.7mf")));
  }

  // A file of two parts whose first part did not come at all: the answer is
  // FOO.COR and one continuation.
  void PendingWithoutPartOne() {
    std::vector<int> missing;
    for (int g = 0; g < kLinesPerPart; ++g) missing.push_back(g);
    Pending(TestData(2 * kPartSize, 2), missing);
  }

  // The correction messages that answer the error report in the mail file,
  // by the names of their titles; the mail file is emptied.
  std::map<std::string, std::string> Corrections() {
    tmp_.Put("KOVWORK.ERR", tmp_.Get("mail/MAIL.IN"));
    std::filesystem::remove(mailFile_);
    testing::internal::CaptureStdout();
    EXPECT_EQ(EncodeFile(tmp_.Path("KOVWORK.ERR"), kPartSize,
                         (tmp_.Path("dl") + "/").c_str(), 0, ctx_),
              0);
    testing::internal::GetCapturedStdout();
    std::string mail = tmp_.Get("mail/MAIL.IN");
    std::filesystem::remove(mailFile_);
    std::map<std::string, std::string> out;
    size_t at = 0;
    while ((at = mail.find("#\r\n", at)) != std::string::npos) {
      size_t end = mail.find("/EX\r\n", at) + 5;
      std::string message = mail.substr(at, end - at);
      size_t title = message.find('\n', message.find('\n') + 1) + 1;
      out[message.substr(title, message.find(' ', title) - title)] = message;
      at = end;
    }
    return out;
  }

  ResultCode Apply(const std::string& name, const std::string& text) {
    tmp_.Put("work/" + name, text);
    testing::internal::CaptureStdout();
    ResultCode r = ApplyCorrection(ctx_.workDir + name, ctx_);
    console_ = testing::internal::GetCapturedStdout();
    return r;
  }

  MetaIndex Index() {
    MetaIndex index;
    auto meta =
        DosFile::Open(tmp_.Path("work/foo.7mf"), OpenMode::kRead, FileKind::kBinary);
    EXPECT_TRUE(meta);
    if (meta) {
      EXPECT_EQ(ReadMetaIndex(*meta, &index), 0);
      meta->Close();
    }
    return index;
  }

  // The message with its seal made anew over whatever it holds now, as a
  // sender that damaged it before sealing would have sent it.
  static std::string Resealed(std::string text) {
    size_t crc = text.find("CRC ");
    text.replace(crc, 8, "________");
    SealText(&text, 0, "7P", " P00:\n");
    return text;
  }

  // Line |n| (0-based) of |text| replaced by |line|.
  static std::string WithLine(std::string text, int n, const std::string& line) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
    text.replace(at, text.find('\r', at) - at, line);
    return text;
  }

  // The line number in |text| of the code line after " L" |number|.
  static int CodeLineOf(const std::string& text, const std::string& number) {
    size_t at = text.find(" L" + number + ":");
    return static_cast<int>(std::count(text.begin(), text.begin() + at, '\n')) + 1;
  }

  std::string data_;
};

TEST_F(ApplyCorrectionTest, CompleteCorrectionFinishesTheFile) {
  Pending(TestData(3 * kPartSize + 50, 7), {3, 81, 82, 240});
  auto cor = Corrections();
  ASSERT_EQ(cor.size(), 1u);
  ASSERT_EQ(Apply("FOO.COR", cor["FOO.COR"]), 0) << console_;
  EXPECT_EQ(tmp_.Get("conv/foo.zip"), data_);
  EXPECT_TRUE(Files("work").empty());
  EXPECT_EQ(report_, "\nCorrection successful! 'foo.zip', 14930 bytes.\n");
  EXPECT_NE(console_.find("Processing '" + ctx_.workDir +
                          "FOO.COR'. Missing lines left: 0      \r"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(mailFile_));
}

// A correction file larger than the reading buffer is checked and then read
// again from the disk: its lines still reach the metafile.
TEST_F(ApplyCorrectionTest, CorrectionFileLargerThanTheBufferIsApplied) {
  Pending(TestData(3 * kPartSize + 50, 7), {3, 81, 240});
  auto cor = Corrections();
  std::string text = cor["FOO.COR"];
  std::string padding;
  while (padding.size() <= kCorrectionBuffer)
    padding += "A line of the message before the correction itself.\r\n";
  text.insert(text.find("7PLUS corr"), padding);
  ASSERT_EQ(Apply("FOO.COR", text), 0) << console_;
  EXPECT_EQ(tmp_.Get("conv/foo.zip"), data_);
}

// The last line of the file carries only the rest of the size.
TEST_F(ApplyCorrectionTest, LastLineOfTheFileIsWrittenShort) {
  Pending(TestData(65636, 3), {65636 / 62});
  auto cor = Corrections();
  ASSERT_EQ(Apply("FOO.COR", cor["FOO.COR"]), 0) << console_;
  EXPECT_EQ(tmp_.Get("conv/foo.zip"), data_);
}

TEST_F(ApplyCorrectionTest, ContinuationArrivingLaterCompletesTheFile) {
  PendingWithoutPartOne();
  auto cor = Corrections();
  ASSERT_EQ(cor.size(), 2u);
  const std::string before = tmp_.Get("work/foo.7mf");
  EXPECT_EQ(Apply("FOO.COR", cor["FOO.COR"]), Unmailed(kCorrectionFailed)) << console_;
  EXPECT_NE(console_.find(ResultText(kCorrectionFailed)), std::string::npos);
  MetaIndex left = Index();
  EXPECT_EQ(left.missingCount, 9);
  for (int g = 0; g < 80; ++g) EXPECT_EQ(left.IsMissing(g), g >= 71) << g;
  // The data of the restored lines, and a shorter index.
  EXPECT_TRUE(before.substr(0, 71 * 62) != data_.substr(0, 71 * 62));
  const std::string expected = data_.substr(0, 71 * 62) +
                               before.substr(71 * 62, data_.size() - 71 * 62) +
                               MetaIndexBytes(left);
  EXPECT_TRUE(tmp_.Get("work/foo.7mf") == expected);
  EXPECT_FALSE(std::filesystem::exists(mailFile_));  // no new error report

  ASSERT_EQ(Apply("foo.c01", cor["foo.c01"]), 0) << console_;
  EXPECT_EQ(tmp_.Get("conv/foo.zip"), data_);
  EXPECT_TRUE(Files("work").empty());
}

TEST_F(ApplyCorrectionTest, ContinuationArrivingFirstIsAppliedWithTheCorFile) {
  PendingWithoutPartOne();
  auto cor = Corrections();
  EXPECT_EQ(Apply("FOO.C01", cor["foo.c01"]), Unmailed(kCorrectionFailed));
  EXPECT_EQ(Index().missingCount, 71);
  ASSERT_EQ(Apply("FOO.COR", cor["FOO.COR"]), 0) << console_;
  EXPECT_EQ(tmp_.Get("conv/foo.zip"), data_);
  EXPECT_TRUE(Files("work").empty());
}

TEST_F(ApplyCorrectionTest, ScanOfContinuationsStopsAtAGap) {
  std::vector<int> missing;
  for (int g = 0; g < 160; ++g) missing.push_back(g);
  Pending(TestData(3 * kPartSize, 2), missing);
  auto cor = Corrections();
  ASSERT_EQ(cor.size(), 3u);
  tmp_.Put("work/foo.c02", cor["foo.c02"]);
  EXPECT_EQ(Apply("FOO.COR", cor["FOO.COR"]), Unmailed(kCorrectionFailed));
  EXPECT_EQ(Index().missingCount, 160 - 71);
  EXPECT_EQ(console_.find("foo.c02"), std::string::npos);
}

TEST_F(ApplyCorrectionTest, LineSuppliedTwiceIsWrittenOnce) {
  Pending(TestData(kPartSize, 2), {5});
  auto cor = Corrections();
  std::string text = cor["FOO.COR"];
  size_t p00 = text.find(" P00:");
  std::string pair = " L005:\r\n" +
                     EncodeForTest(data_, "foo", "zip")[0].lines[TestPart::Code(5)] +
                     "\r\n";
  text = Resealed(text.insert(p00, pair));
  ASSERT_EQ(Apply("FOO.COR", text), 0) << console_;
  EXPECT_EQ(tmp_.Get("conv/foo.zip"), data_);
}

// A code line that was damaged before it was sealed is repaired; one whose
// tag matches but whose line check does not is repaired or used as it stands;
// one beyond repair is skipped.
TEST_F(ApplyCorrectionTest, DamagedCodeLinesAreRepairedOrSkipped) {
  Pending(TestData(kPartSize, 4), {2, 9});
  auto cor = Corrections();
  const std::string good = cor["FOO.COR"];
  const int at = CodeLineOf(good, "002");
  std::string line = EncodeForTest(data_, "foo", "zip")[0].lines[TestPart::Code(2)];

  std::string changed = line;
  changed[30] = OtherSymbol(line, 30);
  ASSERT_EQ(Apply("FOO.COR", Resealed(WithLine(good, at, changed))), 0) << console_;
  EXPECT_EQ(tmp_.Get("conv/foo.zip"), data_);

  Pending(data_, {2, 9});
  std::string tagKept = TagKeepingDamage(line, true);
  ASSERT_FALSE(tagKept.empty());
  ASSERT_EQ(Apply("FOO.COR", Resealed(WithLine(good, at, tagKept))), 0) << console_;
  EXPECT_EQ(tmp_.Get("conv/foo.zip"), data_);

  Pending(data_, {2, 9});
  ASSERT_EQ(Apply("FOO.COR", Resealed(WithLine(good, at, "no code line at all"))),
            Unmailed(kCorrectionFailed));
  MetaIndex left = Index();
  EXPECT_TRUE(left.IsMissing(2));
  EXPECT_FALSE(left.IsMissing(9));
}

// A pair whose line-number line was damaged before it was sealed ("L003"
// become "L004") carries line 3 under the number of line 4: it is skipped,
// so that line 4 comes from its own pair and line 3 from a later file. Were
// it taken, line 3's bytes would stand in the place of line 4 and the file
// would be finished with them.
TEST_F(ApplyCorrectionTest, PairUnderAnotherLineNumberIsSkipped) {
  Pending(TestData(kPartSize, 4), {3, 4});
  const std::string good = Corrections()["FOO.COR"];
  ASSERT_NE(data_.substr(3 * 62, 62), data_.substr(4 * 62, 62));
  std::string renumbered = good;
  renumbered.replace(renumbered.find(" L003:"), 6, " L004:");
  ASSERT_EQ(Apply("FOO.COR", Resealed(renumbered)), Unmailed(kCorrectionFailed))
      << console_;
  MetaIndex left = Index();
  EXPECT_EQ(left.missingCount, 1);
  EXPECT_TRUE(left.IsMissing(3));
  EXPECT_FALSE(left.IsMissing(4));
  EXPECT_EQ(tmp_.Get("work/foo.7mf").substr(4 * 62, 62), data_.substr(4 * 62, 62));

  ASSERT_EQ(Apply("FOO.COR", good), 0) << console_;
  EXPECT_EQ(tmp_.Get("conv/foo.zip"), data_);
}

TEST_F(ApplyCorrectionTest, UnusableCorrectionFilesLeaveTheMetafileAlone) {
  Pending(TestData(kPartSize, 4), {2, 9});
  const std::string good = Corrections()["FOO.COR"];
  const std::string meta = tmp_.Get("work/foo.7mf");
  const std::string w = ctx_.workDir;
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    const char* what;
    std::string text;
    ResultCode result;
    std::string report;
  };
  const Case cases[] = {
      {"sealed line altered", replace(good, " L009:", " L00A:"), kInvalidReport, ""},
      {"CRC line gone", replace(good, "CRC ", "XYZ "), kNoCrc,
       "File: " + w + "FOO.COR\nFrom: DL1ABC @ DB0XYZ\n\n" + ResultText(kNoCrc) + "\n"},
      {"cut short", good.substr(0, good.size() / 2), kInvalidReport, ""},
      {"other file", Resealed(replace(good, "FOO.ZIP", "FOO.ZAP")),
       Unmailed(kCorrectionOtherFile),
       "Correction file: foo.cor    Metafile: " + w + "foo.7mf\n\n" +
           ResultText(kCorrectionOtherFile)},
      {"other size", Resealed(replace(good, " 4960 ", " 4961 ")),
       Unmailed(kCorrectionOtherFile),
       "Correction file: foo.cor    Metafile: " + w + "foo.7mf\n\n" +
           ResultText(kCorrectionOtherFile)},
      {"other time stamp", Resealed(replace(good, "[5A8C6E21]", "[5A8C6E22]")),
       Unmailed(kMetaTimeDiffers),
       "Correction file: foo.cor    Metafile: " + w + "foo.7mf\n\n" +
           ResultText(kMetaTimeDiffers)},
      {"no metafile", Resealed(replace(good, "FOO.ZIP", "BAR.ZIP")),
       Unmailed(kMetafileNotOpened),
       "Metafile: " + w + "bar.7mf\n\n" + ResultText(kMetafileNotOpened) + "\n"},
  };
  for (const Case& c : cases) {
    report_.clear();
    EXPECT_EQ(Apply("FOO.COR", c.text), c.result) << c.what << console_;
    EXPECT_EQ(report_, c.report) << c.what;
    EXPECT_EQ(tmp_.Get("work/foo.7mf"), meta) << c.what;
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(ApplyCorrection(w + "GONE.COR", ctx_), kFileNotFound);
  testing::internal::GetCapturedStdout();
}

// Pairs whose part and line lie beyond the bitmap or the file, and garbage
// between the pairs, are passed over.
TEST_F(ApplyCorrectionTest, PairsOutsideTheFileAreSkipped) {
  Pending(TestData(kPartSize, 4), {2});
  std::string good = Corrections()["FOO.COR"];
  std::string line = EncodeForTest(data_, "foo", "zip")[0].lines[TestPart::Code(2)];
  std::string extra = " PFF:\r\n LFFF:\r\n" + line + "\r\n P02:\r\n L002:\r\n" + line +
                      "\r\ngarbage\r\n\r\n";
  std::string text = good;
  text.insert(text.find(" P01:"), extra);
  text = Resealed(text.replace(text.find(" 050"), 4, " FFF"));
  ASSERT_EQ(Apply("FOO.COR", text), 0) << console_;
  EXPECT_EQ(tmp_.Get("conv/foo.zip"), data_);
}

TEST_F(ApplyCorrectionTest, DamagedIndexIsRefusedAtEveryLength) {
  Pending(TestData(kPartSize, 4), {2, 9});
  const std::string good = Corrections()["FOO.COR"];
  const std::string meta = tmp_.Get("work/foo.7mf");
  for (size_t cut = kPartSize; cut < meta.size(); ++cut) {
    tmp_.Put("work/foo.7mf", meta.substr(0, cut));
    EXPECT_EQ(Apply("FOO.COR", good), Unmailed(kBadMetaIndex)) << cut;
    EXPECT_EQ(tmp_.Get("work/foo.7mf"), meta.substr(0, cut)) << cut;
  }
  // A count that its runs do not bear out.
  std::string wrong = meta;
  wrong[kPartSize + 12 + 8 + 8 + 4 + 2] ^= 1;
  tmp_.Put("work/foo.7mf", wrong);
  EXPECT_EQ(Apply("FOO.COR", good), Unmailed(kBadMetaIndex));
  EXPECT_EQ(report_, "Metafile: " + ctx_.workDir + "foo.7mf\n\n" +
                         ResultText(kBadMetaIndex) + "\n");
}

TEST_F(ApplyCorrectionTest, RunsPastTheBitmapAreCutAtItsEnd) {
  MetaIndex index;
  index.name = index.longName = "foo.zip";
  index.size = 100;
  index.linesPerPart = 80;
  std::string bytes(100, 'x');
  bytes += MetaIndexBytes(index);
  // One run from 130,550 to 200,000 in place of the empty run list.
  std::string run;
  PutLE32(&run, 130550);
  PutLE32(&run, 200000);
  bytes.insert(bytes.size() - 8, run);
  bytes[100 + 12 + 8 + 8 + 4 + 2] = 10;  // missingCount: the 10 lines inside
  tmp_.Put("work/x.7mf", bytes);
  auto meta = DosFile::Open(tmp_.Path("work/x.7mf"), OpenMode::kRead, FileKind::kBinary);
  MetaIndex read;
  ASSERT_EQ(ReadMetaIndex(*meta, &read), 0);
  EXPECT_EQ(read.missingCount, 10);
  EXPECT_TRUE(read.IsMissing(kBitmapLines - 1));
  EXPECT_FALSE(read.IsMissing(130549));
  EXPECT_EQ(meta->Tell(), 0);
  meta->Close();
}

// A failure while the smaller index is written, at any write or cut of the
// metafile, never leaves the pending file without its index: it keeps the
// old one or has the new one.
TEST_F(ApplyCorrectionTest, FailedIndexWriteKeepsAnIndex) {
  PendingWithoutPartOne();
  auto cor = Corrections();
  ASSERT_EQ(cor.size(), 2u);
  const std::string before = tmp_.Get("work/foo.7mf");
  for (FileOp op : {FileOp::kWrite, FileOp::kTruncate, FileOp::kSeek}) {
    for (int nth = 1; nth <= 4; ++nth) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(op) << " " << nth);
      tmp_.Put("work/foo.7mf", before);
      InjectFault(op, nth, ENOSPC, "foo.7mf");
      ResultCode r = Apply("FOO.COR", cor["FOO.COR"]);
      ClearFaults();
      EXPECT_NE(r, 0);
      MetaIndex index = Index();
      EXPECT_TRUE(index.missingCount == 80 || index.missingCount == 9)
          << index.missingCount << console_;
    }
  }
}

}  // namespace

namespace {

// What a run cut short while it finished the file leaves, taken up by the
// same correction file applied again: the metafile with its index written
// anew with no line missing, the finished metafile (foo.7mc) with that index,
// or the finished metafile cut to the file's length already. A finished
// metafile of another length is no file of this correction.
TEST_F(ApplyCorrectionTest, FinishingCutShortIsTakenUp) {
  Pending(TestData(kPartSize + 700, 3), {5, 90});
  auto cor = Corrections();
  ASSERT_EQ(cor.size(), 1u);
  MetaIndex complete = Index();
  complete.missingBitmap.fill(0);
  complete.missingCount = 0;
  const std::string indexed = data_ + MetaIndexBytes(complete);
  const std::string success = "\nCorrection successful! 'foo.zip', " +
                              std::to_string(data_.size()) + " bytes.\n";
  const struct {
    const char* what;
    const char* name;
    std::string bytes;
  } cases[] = {
      {"index of none missing", "work/foo.7mf", indexed},
      {"finished, with its index", "work/foo.7mc", indexed},
      {"finished, cut", "work/foo.7mc", data_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(tmp_.Path("work/foo.7mf"));
    std::filesystem::remove(tmp_.Path("conv/foo.zip"));
    tmp_.Put(c.name, c.bytes);
    report_.clear();
    ASSERT_EQ(Apply("FOO.COR", cor["FOO.COR"]), 0) << console_;
    EXPECT_EQ(tmp_.Get("conv/foo.zip"), data_);
    EXPECT_TRUE(Files("work").empty()) << ::testing::PrintToString(Files("work"));
    EXPECT_EQ(report_, success);
  }
  tmp_.Put("work/foo.7mc", data_ + "x");
  EXPECT_EQ(Apply("FOO.COR", cor["FOO.COR"]), -24) << console_;
  EXPECT_EQ(report_, "Metafile: " + ctx_.workDir + "foo.7mc\n\n\nInvalid index in metafile.\n\n");
  EXPECT_EQ(tmp_.Get("work/foo.7mc"), data_ + "x");
  std::filesystem::remove(tmp_.Path("work/foo.7mc"));
  EXPECT_EQ(Apply("FOO.COR", cor["FOO.COR"]), -23) << console_;
  EXPECT_EQ(report_, "Metafile: " + ctx_.workDir + "foo.7mf\n\n\nUnable to open metafile.\n\n");
}

// A failure at any step of finishing the file leaves it where the same
// correction file applied again finishes it, or, when the file could not be
// placed, in the working directory under its name.
TEST_F(ApplyCorrectionTest, FailedFinishingIsTakenUpAgain) {
  Pending(TestData(kPartSize + 700, 3), {5, 90});
  auto cor = Corrections();
  ASSERT_EQ(cor.size(), 1u);
  const std::string pending = tmp_.Get("work/foo.7mf");
  const std::map<std::string, std::string> staged = [&] {
    std::map<std::string, std::string> files;
    for (const std::string& name : Files("work")) files[name] = tmp_.Get("work/" + name);
    return files;
  }();
  for (FileOp op : {FileOp::kWrite, FileOp::kTruncate, FileOp::kRename, FileOp::kOpen,
                    FileOp::kSeek}) {
    for (int nth = 1; nth <= 3; ++nth) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(op) << " " << nth);
      std::filesystem::remove_all(tmp_.Path("work"));
      std::filesystem::create_directory(tmp_.Path("work"));
      std::filesystem::remove(tmp_.Path("conv/foo.zip"));
      for (const auto& [name, bytes] : staged) tmp_.Put("work/" + name, bytes);
      InjectFault(op, nth, EIO, "foo.7mf");
      InjectFault(op, nth, EIO, "foo.7mc");
      Apply("FOO.COR", cor["FOO.COR"]);
      ClearFaults();
      if (!std::filesystem::exists(tmp_.Path("conv/foo.zip")) &&
          !std::filesystem::exists(tmp_.Path("work/foo.zip"))) {
        EXPECT_EQ(Apply("FOO.COR", cor["FOO.COR"]), 0) << console_;
      }
      EXPECT_TRUE(tmp_.Get("conv/foo.zip") == data_ || tmp_.Get("work/foo.zip") == data_);
      EXPECT_FALSE(std::filesystem::exists(tmp_.Path("work/foo.7mc")));
    }
  }
}

}  // namespace

#include "codec/correction_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "codec/code_parts_for_test.h"
#include "codec/encoder.h"
#include "codec/error_report.h"
#include "codec/memory_mail_sink_for_test.h"
#include "codec/metafile.h"
#include "codec/tables.h"
#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"

namespace {

// The same value is spelled out as 1A2B3C4D in the hand-written lists and in Message, so a change
// here has to be made there too.
constexpr uint32_t kStamp = 0x1A2B3C4D;

// The helpers share data_: Original sets it, and Report, ReportFor, CodeLine and Message read it.
// The report goes to the same KOVWORK.ERR each time, so a later one replaces the earlier.
class CorrectionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(tmp_.Path("dl"));
    // These fields become the head of the expected mail, "SP KOVRAN @ DB0XYZ < TEST1". ctx_ keeps
    // pointers to report_ and sink_, which live in the same fixture.
    ctx_.replyType = "SP";
    ctx_.replyCall = "KOVRAN";
    ctx_.replyBbs = "DB0XYZ";
    ctx_.bbsCall = "TEST1";
    ctx_.reportText = &report_;
    ctx_.mail = &sink_;
  }

  // The original dl/foo.zip with |data| and time stamp |stamp|.
  void Original(const std::string& data, uint32_t stamp = kStamp) {
    data_ = data;
    tmp_.Put("dl/foo.zip", data);
    // The stamp is set after the write, since writing would replace it. An ASSERT in a void helper
    // leaves only the helper; the test itself goes on.
    ASSERT_TRUE(DosSetTimeStamp(tmp_.Path("dl/foo.zip"), stamp));
  }

  // A sealed error report for foo.zip whose list is |list| (the tokens after
  // the "7PLUS error report:" line, up to and including "00").
  void Report(const std::string& list, long size = -1) {
    // Here the two BBS names stand the other way round than in the answer, because the report
    // travels in the opposite direction.
    std::string text =
        "#\nSP KOVRAN @ TEST1 < DB0XYZ\nFOO.ERR <+KOVRAN\n\n go_text. FOO.ERR\n";
    text += "7PLUS error report: FOO.ZIP 050 " +
            std::to_string(size < 0 ? static_cast<long>(data_.size()) : size) + "\n";
    text += list + "________\n stop_text.\n\n/EX\n";
    // The seal is made last, over the finished list, so even a nonsense list arrives with a
    // matching CRC and gets past the seal check. The carriage returns are added only afterwards.
    ASSERT_TRUE(SealText(&text, 0, "7P", "00\n"));
    tmp_.Put("KOVWORK.ERR", CrLf(text));
  }

  // A report from the index of a file of the original's size with the
  // lines |missing| (global line numbers) missing.
  void ReportFor(const std::vector<int32_t>& missing, uint32_t stamp = kStamp) {
    MetaIndex index;
    index.name = index.longName = "foo.zip";
    index.size = static_cast<int32_t>(data_.size());
    index.timestamp = stamp;
    index.linesPerPart = kLinesPerPart;
    for (int32_t g : missing) index.SetMissing(g);
    // The count is set by hand next to the marks, so the numbers in the list must be distinct or
    // the two would disagree.
    index.missingCount = static_cast<int32_t>(missing.size());
    size_t from = 0;
    std::string text = BuildErrorReport(index, ctx_, &from);
    // The search for the sealed range begins at the offset that BuildErrorReport handed back, not
    // at the start of the text.
    ASSERT_TRUE(SealText(&text, from, "7P", "00\n"));
    tmp_.Put("KOVWORK.ERR", CrLf(text));
  }

  // Expects text with bare line feeds; an existing CR LF would come out as CR CR LF.
  static std::string CrLf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  }

  // Goes through EncodeFile, not EncodeCorrection, so recognising the file as an error report is
  // tested as well. The directory is passed with its closing separator, and the report's FOO.ZIP
  // has to find foo.zip there.
  ResultCode Run(int partNo = 0) {
    testing::internal::CaptureStdout();
    ResultCode r = EncodeFile(tmp_.Path("KOVWORK.ERR"), kPartSize,
                              (tmp_.Path("dl") + "/").c_str(), partNo, ctx_);
    console_ = testing::internal::GetCapturedStdout();
    return r;
  }

  // The code line that the encoder wrote for line |n| of part |p|.
  std::string CodeLine(int p, int n) {
    // Encoded once, on first use, and kept: calling Original again after this would leave lines of
    // the old data here. Parts count from 1, lines from 0.
    if (parts_.empty()) parts_ = EncodeForTest(data_, "foo", "zip");
    return parts_[p - 1].lines[TestPart::Code(n)];
  }

  // A whole correction message as it must be: the framing, the block lines,
  // |body| and the closing lines, sealed.
  std::string Message(const std::string& title, const std::string& body,
                      const std::string& warning = "") {
    // The title changes with each message (FOO.COR, then foo.c01), while the go_text line below
    // stays FOO.COR in all of them. The warning, if there is one, stands after the stop line and
    // so outside the seal.
    std::string head = "#\nSP KOVRAN @ DB0XYZ < TEST1\n" + title + " <+KOVRAN\n\n";
    std::string text = head + " go_text. FOO.COR\n7PLUS correction: FOO.ZIP " +
                       std::to_string(data_.size()) + " 050 [1A2B3C4D]\n" + body +
                       " P00:\n________\n stop_text.\n" + warning + "\n/EX\n";
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(SealText(&text, head.size(), "7P", " P00:\n"));
    return text;
  }

  std::string Lines(int p, int from, int to) {
    std::string out;
    for (int n = from; n < to; ++n) {
      char number[16];
      std::snprintf(number, sizeof number, " L%03X:\n", n);
      out += number + CodeLine(p, n) + "\n";
    }
    return out;
  }

  TempDirForTest tmp_;
  CodecContext ctx_;
  MemoryMailSink sink_;
  std::string report_;
  std::string console_;
  std::string data_;
  std::vector<TestPart> parts_;
};

TEST_F(CorrectionFileTest, OneMissingLineGivesOneMessage) {
  Original(TestData(10000, 4));
  ReportFor({0});
  ASSERT_EQ(Run(), 0) << console_;
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0].text, Message("FOO.COR", " P01:\n" + Lines(1, 0, 1)));
  EXPECT_EQ(console_, "\nCreating correction file....Compiling: 'foo.cor'\r\n");
  // One hold of the lock covers the whole answer, and it must be released by the end.
  EXPECT_EQ(sink_.holds, 1);
  EXPECT_FALSE(sink_.held);
}

TEST_F(CorrectionFileTest, LinesOfSeveralPartsInTheOrderOfTheReport) {
  Original(TestData(3 * kPartSize + 100, 2));
  // Not sorted or merged: the list is answered as it stands.
  Report("02\n005 003 FFF\n01\n04F FFF\n04\n001 FFF\n[1A2B3C4D]\n00\n");
  ASSERT_EQ(Run(), 0) << console_;
  ASSERT_EQ(sink_.messages.size(), 1u);
  std::string body = " P02:\n" + Lines(2, 5, 6) + Lines(2, 3, 4) + " P01:\n" +
                     Lines(1, 0x4F, 0x50) + " P04:\n" + Lines(4, 1, 2);
  EXPECT_EQ(sink_.messages[0].text, Message("FOO.COR", body));
}

// 80 lines of part 1: 71 fit below the limit of 5,680 counted bytes, the
// continuation repeats the block lines and the part line.
TEST_F(CorrectionFileTest, SplitAtTheLimitIntoContinuations) {
  Original(TestData(2 * kPartSize, 9));
  std::vector<int32_t> all;
  for (int g = 0; g < 80; ++g) all.push_back(g);
  ReportFor(all);
  ASSERT_EQ(Run(), 0) << console_;
  ASSERT_EQ(sink_.messages.size(), 2u);
  EXPECT_EQ(sink_.messages[0].text, Message("FOO.COR", " P01:\n" + Lines(1, 0, 71)));
  EXPECT_EQ(sink_.messages[1].text, Message("foo.c01", " P01:\n" + Lines(1, 71, 80)));
  // The progress texts are parted by a bare carriage return, so each overwrites the one before;
  // only the last is followed by a line feed.
  EXPECT_EQ(
      console_,
      "\nCreating correction file....Compiling: 'foo.cor'\rCompiling: 'foo.c01'\r\n");
  // Each message carries its own seal, which verifies on disk.
  for (size_t i = 0; i < 2; ++i) {
    tmp_.Put("m.cor", sink_.messages[i].text);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReportCrc(tmp_.Path("m.cor"), "7PLUS corr", " P00:\n", CrcMode::kVerify, 0),
              0);
    testing::internal::GetCapturedStdout();
  }
}

TEST_F(CorrectionFileTest, ContinuationStartedAtAPartBoundaryGetsThatPartLine) {
  Original(TestData(3 * kPartSize, 6));
  std::vector<int32_t> lines;
  for (int g = 0; g < 71; ++g) lines.push_back(g);
  lines.push_back(80 + 7);
  ReportFor(lines);
  ASSERT_EQ(Run(), 0) << console_;
  ASSERT_EQ(sink_.messages.size(), 2u);
  EXPECT_EQ(sink_.messages[1].text, Message("foo.c01", " P02:\n" + Lines(2, 7, 8)));
}

TEST_F(CorrectionFileTest, DifferingTimeStampWarnsInTheLastMessageOnly) {
  Original(TestData(2 * kPartSize, 9));
  std::vector<int32_t> all;
  for (int g = 0; g < 80; ++g) all.push_back(g);
  // A differing stamp does not stop the answer: the result is still 0, and the messages carry the
  // original's stamp, not the one in the report.
  ReportFor(all, 0x11111111);
  ASSERT_EQ(Run(), 0) << console_;
  ASSERT_EQ(sink_.messages.size(), 2u);
  const std::string warning = ResultText(kReportTimeDiffers);
  EXPECT_EQ(sink_.messages[0].text.find(warning), std::string::npos);
  EXPECT_EQ(sink_.messages[1].text,
            Message("foo.c01", " P01:\n" + Lines(1, 71, 80), warning));
  EXPECT_TRUE(console_.ends_with("\n" + warning)) << console_;
}

// A listed line past the end of the original is not sent; a part with no
// line left gets no part line, and the message is still closed and sealed.
TEST_F(CorrectionFileTest, LinesPastTheEndAreLeftOut) {
  Original(TestData(kPartSize + 100, 3));  // part 2 has lines 0 and 1
  Report("02\n001 002 FFF\n05\n000 FFF\n[1A2B3C4D]\n00\n");
  ASSERT_EQ(Run(), 0) << console_;
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0].text, Message("FOO.COR", " P02:\n" + Lines(2, 1, 2)));

  sink_.messages.clear();
  Report("07\n000 FFF\n[1A2B3C4D]\n00\n");
  ASSERT_EQ(Run(), 0) << console_;
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0].text, Message("FOO.COR", ""));
}

// A message that fills up is closed only when a line for the next one
// comes: lines past the end after it make no continuation without a line,
// and the message that is last sent carries the warning.
TEST_F(CorrectionFileTest, LinesPastTheEndAfterAFullMessageMakeNoContinuation) {
  Original(TestData(kPartSize + 100, 3));
  std::vector<int32_t> lines;
  for (int g = 0; g < 71; ++g) lines.push_back(g);
  for (int g = 5 * 80; g < 5 * 80 + 3; ++g) lines.push_back(g);  // part 6
  ReportFor(lines, 0x11111111);
  ASSERT_EQ(Run(), 0) << console_;
  ASSERT_EQ(sink_.messages.size(), 1u);
  const std::string warning = ResultText(kReportTimeDiffers);
  EXPECT_EQ(sink_.messages[0].text,
            Message("FOO.COR", " P01:\n" + Lines(1, 0, 71), warning));
  EXPECT_EQ(console_, "\nCreating correction file....Compiling: 'foo.cor'\r\n" + warning);

  // Lines that are sent after such lines go on in the next continuation.
  sink_.messages.clear();
  lines.push_back(80 + 1);
  ReportFor(lines);
  ASSERT_EQ(Run(), 0) << console_;
  ASSERT_EQ(sink_.messages.size(), 2u);
  EXPECT_EQ(sink_.messages[1].text, Message("foo.c01", " P02:\n" + Lines(2, 1, 2)));
}

TEST_F(CorrectionFileTest, ReportsThatCannotBeAnswered) {
  Original(TestData(10000, 4));
  // The report is made by a function run just before its case, because the cases share one file
  // name. Each writes the file afresh or removes it, so none depends on the case before.
  struct Case {
    const char* what;
    std::function<void()> make;
    int partNo;
    ResultCode result;
  };
  const Case cases[] = {
      {"size differs", [&] { Report("01\n000 FFF\n[1A2B3C4D]\n00\n", 9999); }, 0,
       kReportSizeDiffers},
      {"part 2 wanted", [&] { ReportFor({0}); }, 2, kPartNotInFile},
      {"list altered",
       [&] {
         ReportFor({0});
         std::string t = tmp_.Get("KOVWORK.ERR");
         // The list is changed after sealing, so the CRC no longer matches.
         t.replace(t.find("000 FFF"), 3, "001");
         tmp_.Put("KOVWORK.ERR", t);
       },
       0, kInvalidReport},
      {"CRC line gone",
       [&] {
         ReportFor({0});
         std::string t = tmp_.Get("KOVWORK.ERR");
         // Ten characters are "CRC ", four digits and the CR LF.
         t.erase(t.find("CRC "), 10);
         tmp_.Put("KOVWORK.ERR", t);
       },
       0, kNoCrc},
      {"no report", [&] { std::filesystem::remove(tmp_.Path("KOVWORK.ERR")); }, 0,
       kFileNotFound},
      {"name with a directory",
       [&] {
         std::string t =
             "7PLUS error report: ../FOO.ZIP 050 10000\n01\n000 FFF\n[1A2B3C4D]\n00\n"
             "________\n";
         SealText(&t, 0, "7P", "00\n");
         tmp_.Put("KOVWORK.ERR", t);
       },
       0, kInvalidReport},
      {"no original",
       [&] {
         std::string t =
             "7PLUS error report: BAR.ZIP 050 10000\n01\n000 FFF\n[0]\n00\n"
             "________\n";
         SealText(&t, 0, "7P", "00\n");
         tmp_.Put("KOVWORK.ERR", t);
       },
       0, kFileNotFound},
  };
  for (const Case& c : cases) {
    sink_.messages.clear();
    c.make();
    EXPECT_EQ(Run(c.partNo), c.result) << c.what << console_;
    EXPECT_NE(console_.find(ResultText(c.result)), std::string::npos)
        << c.what << console_;
    EXPECT_TRUE(sink_.messages.empty()) << c.what;
  }
}

TEST_F(CorrectionFileTest, ReportsWithGarbageInTheListNeverCrash) {
  Original(TestData(kPartSize, 4));
  // Each list ends in "00" on its own line, which closes the sealed range. Only the framing of the
  // answer is checked, not which lines it holds.
  for (const char* list :
       {"zz\n00\n", "01\n00\n", "01\nqq rr 000\n00\n", "FFFF\nFFFF FFF FFF\n00\n", "00\n",
        "01\n000 FFF\n02\n00\n", "0\n00\n",
        "01\n999999999999999999999999999999999999 FFF\n00\n"}) {
    sink_.messages.clear();
    Report(list);
    EXPECT_EQ(Run(), 0) << list << console_;
    ASSERT_EQ(sink_.messages.size(), 1u) << list;
    const std::string& text = sink_.messages[0].text;
    // The seal line is taken from the message itself, so its form and place are checked but not
    // its value.
    EXPECT_TRUE(text.ends_with(" P00:\n" + text.substr(text.find("CRC "), 9) +
                               " stop_text.\n\n/EX\n"))
        << list << text;
  }
}

// More continuations than stem.c01 ... stem.cff: refused before anything is
// mailed.
TEST_F(CorrectionFileTest, TooManyContinuationsAreRefused) {
  // STEM.COR and c01 to cff make 256 messages. At 71 lines each they hold 18,176, so 18,177 lines
  // need one more than there are names for.
  const int lines = 256 * 71 + 1;
  Original(TestData(static_cast<size_t>(lines) * kLineBytes, 5));
  std::vector<int32_t> all;
  for (int g = 0; g < lines; ++g) all.push_back(g);
  ReportFor(all);
  EXPECT_EQ(Run(), kInvalidReport);
  EXPECT_TRUE(sink_.messages.empty());
  EXPECT_EQ(sink_.appends, 0);

  // 18,000 lines still fit: one title after the other, the last one ends the
  // list.
  all.resize(18000);
  ReportFor(all);
  ASSERT_EQ(Run(), 0) << console_.substr(0, 200);
  ASSERT_GE(sink_.messages.size(), 254u);
  ASSERT_LE(sink_.messages.size(), 256u);
  char last[32];
  // The first message is the .cor, so the last number is one less than the count: 254 messages end
  // with foo.cfd.
  std::snprintf(last, sizeof last, "\nfoo.c%02x <+KOVRAN\n",
                static_cast<int>(sink_.messages.size() - 1));
  EXPECT_NE(sink_.messages.back().text.find(last), std::string::npos);
}

TEST_F(CorrectionFileTest, MailFailures) {
  Original(TestData(2 * kPartSize, 9));
  std::vector<int32_t> all;
  for (int g = 0; g < 80; ++g) all.push_back(g);
  ReportFor(all);
  sink_.rolloverOk = false;
  EXPECT_EQ(Run(), Unmailed(kMailNotOpened));
  sink_.rolloverOk = true;
  // The sink counts appends over its whole life, so the failure is set relative to the count so
  // far: the second append of the next run fails.
  sink_.failAt = sink_.appends + 2;
  EXPECT_EQ(Run(), Unmailed(kMailWriteError));
  EXPECT_EQ(sink_.messages.size(), 1u);  // the first message stays
  sink_.lockFree = false;
  EXPECT_EQ(Run(), Unmailed(kMailNotOpened));
}

// A read of the report that fails, at any of its reads, is never answered
// as a shorter list: nothing is mailed but whole messages of the answer.
TEST_F(CorrectionFileTest, ReadErrorInTheReportIsNoShorterList) {
  Original(TestData(2 * kPartSize, 9));
  std::vector<int32_t> all;
  for (int g = 0; g < 80; ++g) all.push_back(g);
  ReportFor(all);
  ASSERT_EQ(Run(), 0);
  // A copy, since sink_.messages is emptied before each faulty run.
  const std::vector<MemoryMailSink::Message> clean = sink_.messages;
  for (int nth = 1; nth <= 6; ++nth) {
    SCOPED_TRACE(nth);
    sink_.messages.clear();
    InjectFault(FileOp::kRead, nth, EIO, "KOVWORK.ERR");
    ResultCode r = Run();
    // Cleared before the first assertion, which could leave the test with the fault still set.
    ClearFaults();
    ASSERT_LE(sink_.messages.size(), clean.size());
    for (size_t i = 0; i < sink_.messages.size(); ++i)
      EXPECT_EQ(sink_.messages[i].text, clean[i].text) << console_;
    // If the run reports success, perhaps because it made fewer than nth reads, the answer must be
    // complete. A failed run may leave only the leading messages of the full answer.
    if (r == 0) {
      EXPECT_EQ(sink_.messages.size(), clean.size());
    }
  }
}

}  // namespace

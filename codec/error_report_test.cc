/*
 * Tests the CRC seal of error reports first, then the writing of a whole report. The seal tests
 * run ReportCrc on files and compare it with SealText on the same bytes, then damage a sealed
 * report in several ways. The report tests call WriteErrorReport with a small metafile on disk and
 * a mail sink in memory, so each stage, from opening the metafile to the append, can be made to
 * fail by itself.
 */
#include "codec/error_report.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "codec/memory_mail_sink_for_test.h"
#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"

namespace {

// Run returns the code of ReportCrc and leaves what it printed in console_, which the next Run
// overwrites.
class ReportCrcTest : public ::testing::Test {
 protected:
  // The default start is longer than the "7P" used for sealing, but in kReport both first match
  // the same line, so the two CRCs cover the same block.
  int Run(const std::string& name, CrcMode mode, int64_t offset = 0,
          std::string_view start = "7PLUS error") {
    testing::internal::CaptureStdout();
    int r = ReportCrc(tmp_.Path(name), start, "00\n", mode, offset);
    console_ = testing::internal::GetCapturedStdout();
    return r;
  }
  TempDirForTest tmp_;
  std::string console_;
};

// The sealed block runs from the "7PLUS" line through "00". The eight underscores after it are the
// room for the seal: "CRC " and four hexadecimal digits are also eight characters, so sealing
// never changes the length.
const char kReport[] =
    "#\nSP DL1ABC @ DB0XYZ < TEST1\nFOO.ERR <+KOVRAN\n\nThanks.\n\n go_text. FOO.ERR\n"
    "7PLUS error report: FOO.BIN 050 10000\n01\n003 004 FFF\n[5A8C6E21]\n00\n"
    "________\n stop_text.\n\n/EX\n";

// Expects text with bare line feeds; a CR already there would be doubled.
std::string CrLf(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST_F(ReportCrcTest, SealInMemoryEqualsSealOnDisk) {
  for (bool crlf : {false, true}) {
    std::string text = crlf ? CrLf(kReport) : kReport;
    tmp_.Put("r", text);
    ASSERT_EQ(Run("r", CrcMode::kSeal, 0, "7P"), 0);
    std::string sealed = text;
    ASSERT_TRUE(SealText(&sealed, 0, "7P", "00\n"));
    EXPECT_EQ(tmp_.Get("r"), sealed) << crlf;
    EXPECT_EQ(sealed.find("________"), std::string::npos);
    EXPECT_EQ(Run("r", CrcMode::kVerify), 0) << crlf;
  }
  // The line ends do not change the CRC.
  std::string lf = kReport, crlf = CrLf(kReport);
  // Lines enter the CRC with CR LF folded to one line feed, so both forms get the same digits, and
  // converting the sealed LF text must give the sealed CR LF text.
  SealText(&lf, 0, "7P", "00\n");
  SealText(&crlf, 0, "7P", "00\n");
  EXPECT_EQ(CrLf(lf), crlf);
}

TEST_F(ReportCrcTest, SealFromAnOffsetSealsThatReportOnly) {
  const std::string first = kReport;
  tmp_.Put("m", first + kReport);
  // A search from the start of the file would stop at the first report; the offset skips it, as
  // for a report appended to a mail file that already holds others.
  ASSERT_EQ(Run("m", CrcMode::kSeal, static_cast<int64_t>(first.size()), "7P"), 0);
  std::string bytes = tmp_.Get("m");
  EXPECT_EQ(bytes.substr(0, first.size()), first);
  EXPECT_EQ(bytes.find("________", first.size()), std::string::npos);
}

// A missing CRC line is told apart (17) from a block that is absent or differs (7). Erasing 9
// characters removes the seal with its line feed, so " stop_text." stands where the CRC is
// expected. Erasing "00" with its line feed lets the search for the end run off the file.
TEST_F(ReportCrcTest, VerifyFindsAlteredAndMissingSeals) {
  std::string sealed = kReport;
  SealText(&sealed, 0, "7P", "00\n");
  const struct {
    const char* what;
    std::string text;
    int result;
    const char* printed;
  } cases[] = {
      {"intact", sealed, 0, ""},
      {"list altered", std::string(sealed).replace(sealed.find("003"), 3, "005"), 7,
       "\nInvalid error report / correction file.\nPlease resend.\n"},
      {"CRC line removed", std::string(sealed).erase(sealed.find("CRC "), 9), 17,
       "\nNo CRC found in err/cor-file.\n"},
      {"no end line", std::string(sealed).erase(sealed.find("\n00\n") + 1, 3), 7,
       "\nInvalid error report / correction file.\nPlease resend.\n"},
      {"no start line", "#\nnothing here\n", 7,
       "\nInvalid error report / correction file.\nPlease resend.\n"},
  };
  for (const auto& c : cases) {
    tmp_.Put("r", c.text);
    EXPECT_EQ(Run("r", CrcMode::kVerify), c.result) << c.what;
    EXPECT_EQ(console_, c.printed) << c.what;
  }
}

TEST_F(ReportCrcTest, FileThatCannotBeOpened) {
  // The offset alone decides the code for a file that does not open: 0 means a file named by the
  // caller (2), anything else the mail file (-25).
  EXPECT_EQ(Run("missing", CrcMode::kVerify), 2);
  EXPECT_EQ(console_, "\nFile not found, or unable to open.\n");
  EXPECT_EQ(Run("missing", CrcMode::kSeal, 100), -25);
  EXPECT_EQ(console_, "\nUnable to open file MAIL.IN\n");
}

}  // namespace

namespace {

class WriteErrorReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.replyCall = "DL1ABC";
    ctx_.replyBbs = "DB0XYZ";
    ctx_.bbsCall = "TEST1";
    // Paths are made by joining strings, so the directory needs its closing slash.
    ctx_.workDir = tmp_.dir() + "/";
    ctx_.mail = &sink_;
    ctx_.reportText = &report_;
    // Equal names keep the "/long name/" field out of the report.
    index_.name = index_.longName = "foo.zip";
    index_.size = 500;
    index_.linesPerPart = 80;
    index_.missingCount = 2;
    index_.SetMissing(3);
    index_.SetMissing(4);
    // 500 bytes of decoded data, matching index_.size; the index goes behind them.
    tmp_.Put("foo.7mf", std::string(500, 'd'));
  }
  int Write(bool indexOnly) {
    testing::internal::CaptureStdout();
    int r = WriteErrorReport(index_, indexOnly, ctx_);
    console_ = testing::internal::GetCapturedStdout();
    return r;
  }
  TempDirForTest tmp_;
  MemoryMailSink sink_;
  CodecContext ctx_;
  MetaIndex index_;
  std::string report_, console_;
};

TEST_F(WriteErrorReportTest, IndexOnlyWritesNoReport) {
  EXPECT_EQ(Write(true), 0);
  // The data must come through unchanged, with the index directly after it.
  EXPECT_EQ(tmp_.Get("foo.7mf"), std::string(500, 'd') + MetaIndexBytes(index_));
  EXPECT_TRUE(sink_.messages.empty());
  EXPECT_EQ(sink_.rollovers, 0);
}

// The stages fail from the mail side back to the metafile, all on one fixture. The sink counts
// appends across calls: the failed roll-over never reaches an append, so the next two calls make
// appends 1 and 2, which is why failAt moves on to 2.
TEST_F(WriteErrorReportTest, Failures) {
  sink_.rolloverOk = false;
  EXPECT_EQ(Write(false), -25);
  EXPECT_EQ(console_, "\nUnable to open file MAIL.IN\n");
  EXPECT_TRUE(sink_.messages.empty());

  sink_.rolloverOk = true;
  sink_.failAt = 1;
  EXPECT_EQ(Write(false), -1);
  EXPECT_EQ(console_, "\nWrite error.\n");
  sink_.failAt = 2;
  sink_.failWith = AppendResult::kOpenFailed;
  EXPECT_EQ(Write(false), -25);
  EXPECT_EQ(console_, "\nUnable to open file MAIL.IN\n");
  EXPECT_TRUE(sink_.messages.empty());

  // The metafile is opened before the mail sink is used, so its absence gives -21 even though the
  // append is still set up to fail.
  std::filesystem::remove(tmp_.Path("foo.7mf"));
  EXPECT_EQ(Write(false), -21);
  EXPECT_EQ(console_, "\nUnable to open file for write.\n");
}

// The comparison of the two names is case-sensitive, so a capital F is enough to add the field.
// The 80 lines per part appear as hexadecimal 050.
TEST_F(WriteErrorReportTest, LongNameIsShownWhenItDiffers) {
  index_.longName = "Foo.zip";
  size_t sealFrom = 0;
  std::string msg = BuildErrorReport(index_, ctx_, &sealFrom);
  EXPECT_NE(msg.find("\n7PLUS error report: FOO.ZIP 050 /Foo.zip/ 500\n"),
            std::string::npos);
  EXPECT_EQ(msg.substr(sealFrom, 18), " go_text. FOO.ERR\n");
}

}  // namespace

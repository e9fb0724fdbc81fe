#include "codec/encoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"

namespace {

// The encoder on its own: a context that writes into a temporary directory,
// with a roll-over that the test controls.
class EncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KOVRAN_EOL");
    setenv("KOVRAN_LOCK_WAIT", "0", 1);
    mail_ = tmp_.Path("MAIL.IN");
    ctx_.replyCall = "DL1ABC";
    ctx_.replyBbs = "DB0AB";
    ctx_.bbsCall = "TEST1";
    ctx_.mailPath = mail_;
    ctx_.currentMailFile = &mail_;
    ctx_.checkMailRollover = [this] {
      ++rolloverCalls_;
      return rolloverResult_;
    };
  }
  void TearDown() override {
    ClearFaults();
    unsetenv("KOVRAN_LOCK_WAIT");
  }
  // Runs EncodeFile and returns its console text.
  std::string Encode(const std::string& name, int partNo, ResultCode* result) {
    testing::internal::CaptureStdout();
    *result = EncodeFile(tmp_.Path(name), 4960, nullptr, partNo, ctx_);
    return testing::internal::GetCapturedStdout();
  }
  int Messages() {
    std::string mail = tmp_.Get("MAIL.IN");
    int n = 0;
    for (size_t at = 0; (at = mail.find("#\r\n", at)) != std::string::npos; at += 3) {
      if (at == 0 || mail[at - 1] == '\n') ++n;
    }
    return n;
  }

  TempDirForTest tmp_;
  std::string mail_;
  CodecContext ctx_;
  int rolloverCalls_ = 0;
  int rolloverResult_ = 0;
};

TEST_F(EncoderTest, Results) {
  const struct {
    const char* what;
    size_t size;  // of foo.zip; SIZE_MAX: no file
    int partNo;
    int rollover;  // what the roll-over check returns
    ResultCode result;
    const char* consoleEnd;
    int messages;
  } cases[] = {
      {"whole file", 10000, 0, 0, 0, "\nEncoding successful!", 3},
      {"one part", 10000, 2, 0, 0, "\nEncoding successful!", 1},
      {"part beyond the file", 10000, 4, 0, 4,
       "\nEncoding....\nFile does not contain expected part.\nPlease resend.\n", 0},
      {"part of an empty file", 0, 1, 0, 4,
       "\nEncoding....\nFile does not contain expected part.\nPlease resend.\n", 0},
      {"no file", SIZE_MAX, 0, 0, 2, "\nFile not found, or unable to open.\n", 0},
      {"roll-over fails", 100, 0, -1, -25, "\nUnable to open file MAIL.IN\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(mail_.c_str());
    std::remove(tmp_.Path("foo.zip").c_str());
    if (c.size != SIZE_MAX) tmp_.Put("foo.zip", std::string(c.size, 'z'));
    rolloverResult_ = c.rollover;
    rolloverCalls_ = 0;
    ResultCode result;
    std::string console = Encode("foo.zip", c.partNo, &result);
    EXPECT_EQ(result, c.result);
    std::string end = c.consoleEnd;
    ASSERT_GE(console.size(), end.size()) << console;
    EXPECT_EQ(console.substr(console.size() - end.size()), end);
    EXPECT_EQ(Messages(), c.messages);
    // One roll-over check before every message.
    if (c.result == 0) {
      EXPECT_EQ(rolloverCalls_, c.messages);
    }
    struct stat st;
    EXPECT_NE(stat(tmp_.Path("MAIL.LCK").c_str(), &st), 0);
  }
}

TEST_F(EncoderTest, EachPartGoesToTheMailFileOfItsRollOver) {
  tmp_.Put("foo.zip", std::string(10000, 'z'));
  std::string second = tmp_.Path("MAIL.000");
  ctx_.checkMailRollover = [&] {
    if (++rolloverCalls_ == 2) mail_ = second;
    return 0;
  };
  ResultCode result;
  Encode("foo.zip", 0, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(tmp_.Get("MAIL.000").find("FOO.P01"), std::string::npos);
  EXPECT_NE(tmp_.Get("MAIL.000").find("FOO.P02 <+KOVRAN"), std::string::npos);
  EXPECT_NE(tmp_.Get("MAIL.000").find("FOO.P03 <+KOVRAN"), std::string::npos);
}

TEST_F(EncoderTest, WriteFailureKeepsTheEarlierParts) {
  tmp_.Put("foo.zip", std::string(10000, 'z'));
  InjectFault(FileOp::kWrite, 3, ENOSPC, "MAIL.IN");
  ResultCode result;
  std::string console = Encode("foo.zip", 0, &result);
  EXPECT_EQ(result, -27);
  EXPECT_EQ(console.substr(console.size() - 24), "\nWrite error on MAIL.IN\n");
  EXPECT_EQ(Messages(), 2);
  std::string mail = tmp_.Get("MAIL.IN");
  EXPECT_EQ(mail.substr(mail.size() - 7), "\r\n/EX\r\n");
}

TEST_F(EncoderTest, LockedMailFileIsNotWritten) {
  tmp_.Put("foo.zip", std::string(100, 'z'));
  tmp_.Put("MAIL.LCK", std::to_string(getppid()) + "\r\n");
  ResultCode result;
  std::string console = Encode("foo.zip", 0, &result);
  EXPECT_EQ(result, -25);
  EXPECT_EQ(Messages(), 0);
  EXPECT_EQ(tmp_.Get("MAIL.LCK"), std::to_string(getppid()) + "\r\n");
}

}  // namespace

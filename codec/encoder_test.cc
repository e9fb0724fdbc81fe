/*
 * Runs EncodeFile on files in a temporary directory and checks the result code, the console text
 * and the messages that reached a mail sink in memory. Switches on the sink, set before the call,
 * make the roll-over, the lock or a chosen append fail. The failure tests also pin down what is
 * left behind: parts appended before the failure stay, and the lock is no longer held.
 */
#include "codec/encoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/memory_mail_sink_for_test.h"
#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"

namespace {

// The encoder on its own: a context whose mail goes into memory, with a
// roll-over and failures that the test controls.
class EncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.replyCall = "DL1ABC";
    ctx_.replyBbs = "DB0AB";
    ctx_.bbsCall = "TEST1";
    // The context points at the fixture's own sink, so a test changes or reassigns sink_ in place
    // and the pointer stays good.
    ctx_.mail = &sink_;
  }
  // Runs EncodeFile and returns its console text.
  std::string Encode(const std::string& name, int partNo, ResultCode* result) {
    // Capture must end before the next one starts, so both calls sit here and the result code goes
    // out through |result|.
    testing::internal::CaptureStdout();
    *result = EncodeFile(tmp_.Path(name), 4960, nullptr, partNo, ctx_);
    return testing::internal::GetCapturedStdout();
  }
  int Messages() const { return static_cast<int>(sink_.messages.size()); }

  TempDirForTest tmp_;
  MemoryMailSink sink_;
  CodecContext ctx_;
};

// At 4960 bytes a part, 10000 bytes make three parts (4960 + 4960 + 80), so part 4 is the first
// one beyond the file. An empty file has not even a part 1.
TEST_F(EncoderTest, Results) {
  const struct {
    const char* what;
    size_t size;  // of foo.zip; SIZE_MAX: no file
    int partNo;
    bool rolloverOk;
    ResultCode result;
    const char* consoleEnd;
    int messages;
  } cases[] = {
      {"whole file", 10000, 0, true, 0, "\nEncoding successful!", 3},
      {"one part", 10000, 2, true, 0, "\nEncoding successful!", 1},
      {"part beyond the file", 10000, 4, true, 4,
       "\nEncoding....\nFile does not contain expected part.\nPlease resend.\n", 0},
      {"part of an empty file", 0, 1, true, 4,
       "\nEncoding....\nFile does not contain expected part.\nPlease resend.\n", 0},
      {"no file", SIZE_MAX, 0, true, 2, "\nFile not found, or unable to open.\n", 0},
      {"roll-over fails", 100, 0, false, -25, "\nUnable to open file MAIL.IN\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The file of the previous case would otherwise still be there for the "no file" case.
    std::remove(tmp_.Path("foo.zip").c_str());
    if (c.size != SIZE_MAX) tmp_.Put("foo.zip", std::string(c.size, 'z'));
    // A new sink value clears the messages and counters, which would otherwise add up over the
    // cases.
    sink_ = MemoryMailSink();
    sink_.rolloverOk = c.rolloverOk;
    ResultCode result;
    std::string console = Encode("foo.zip", c.partNo, &result);
    EXPECT_EQ(result, c.result);
    std::string end = c.consoleEnd;
    // Without this stop, a console text shorter than the expected end would make the unsigned
    // subtraction below wrap.
    ASSERT_GE(console.size(), end.size()) << console;
    EXPECT_EQ(console.substr(console.size() - end.size()), end);
    EXPECT_EQ(Messages(), c.messages);
    // One roll-over check before every message, the lock held once for all.
    if (c.result == 0) {
      EXPECT_EQ(sink_.rollovers, c.messages);
      EXPECT_EQ(sink_.holds, 1);
    }
    EXPECT_FALSE(sink_.held);
  }
}

TEST_F(EncoderTest, EachPartGoesToTheMailFileOfItsRollOver) {
  tmp_.Put("foo.zip", std::string(10000, 'z'));
  // The second check switches files, so part 1 stays in MAIL.IN and parts 2 and 3 follow the new
  // name. A name fetched once before the loop would fail here.
  sink_.rolloverAt = 2;
  ResultCode result;
  Encode("foo.zip", 0, &result);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(Messages(), 3);
  const char* titles[] = {"FOO.P01 <+KOVRAN", "FOO.P02 <+KOVRAN", "FOO.P03 <+KOVRAN"};
  const char* files[] = {"MAIL.IN", "MAIL.000", "MAIL.000"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(sink_.messages[i].text.find(titles[i]), std::string::npos) << i;
    EXPECT_EQ(sink_.messages[i].file, files[i]) << i;
  }
}

TEST_F(EncoderTest, WriteFailureKeepsTheEarlierParts) {
  tmp_.Put("foo.zip", std::string(10000, 'z'));
  // The third append fails after two have succeeded; those two are not taken back.
  sink_.failAt = 3;
  ResultCode result;
  std::string console = Encode("foo.zip", 0, &result);
  EXPECT_EQ(result, -27);
  EXPECT_EQ(console.substr(console.size() - 24), "\nWrite error on MAIL.IN\n");
  EXPECT_EQ(Messages(), 2);
  EXPECT_FALSE(sink_.held);
}

TEST_F(EncoderTest, LockedMailFileIsNotWritten) {
  tmp_.Put("foo.zip", std::string(100, 'z'));
  // A lock that is not obtained gives the same code and text as a failed roll-over.
  sink_.lockFree = false;
  ResultCode result;
  std::string console = Encode("foo.zip", 0, &result);
  EXPECT_EQ(result, -25);
  EXPECT_EQ(Messages(), 0);
  EXPECT_EQ(console.substr(console.size() - 29), "\nUnable to open file MAIL.IN\n");
}

TEST_F(EncoderTest, MailFileThatCannotBeOpenedEndsTheAnswer) {
  tmp_.Put("foo.zip", std::string(10000, 'z'));
  sink_.failAt = 2;
  // The kind of append failure selects the code: -25 for a file that cannot be opened, against -27
  // for a failed write.
  sink_.failWith = AppendResult::kOpenFailed;
  ResultCode result;
  std::string console = Encode("foo.zip", 0, &result);
  EXPECT_EQ(result, -25);
  EXPECT_EQ(Messages(), 1);
  EXPECT_FALSE(sink_.held);
}

}  // namespace

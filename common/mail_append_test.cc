#include "common/mail_append.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"

namespace {

class MailAppendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KOVRAN_EOL");
    setenv("KOVRAN_LOCK_WAIT", "1", 1);
  }
  void TearDown() override {
    ClearFaults();
    unsetenv("KOVRAN_EOL");
    unsetenv("KOVRAN_LOCK_WAIT");
  }
  bool Exists(std::string_view name) {
    struct stat st;
    return stat(tmp_.Path(name).c_str(), &st) == 0;
  }
  // A process id that ran and is gone.
  static pid_t DeadPid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
  }
  TempDirForTest tmp_;
};

TEST_F(MailAppendTest, AppendsWholeMessagesWithTheChosenLineEnds) {
  const struct {
    const char* eol;  // KOVRAN_EOL, nullptr: unset
    std::string expected;
  } cases[] = {
      {nullptr, "old\r\n#\r\nSP A < B\r\nT\r\n/EX\r\n"},
      {"LF", "old\r\n#\nSP A < B\nT\n/EX\n"},
      {"lf", "old\r\n#\nSP A < B\nT\n/EX\n"},
      {"CRLF", "old\r\n#\r\nSP A < B\r\nT\r\n/EX\r\n"},
      {"", "old\r\n#\r\nSP A < B\r\nT\r\n/EX\r\n"},
  };
  for (const auto& c : cases) {
    if (c.eol != nullptr) {
      setenv("KOVRAN_EOL", c.eol, 1);
    } else {
      unsetenv("KOVRAN_EOL");
    }
    tmp_.Put("MAIL.IN", "old\r\n");
    EXPECT_EQ(AppendMailMessage(tmp_.Path("MAIL.IN"), "#\nSP A < B\nT\n/EX\n"),
              AppendResult::kOk)
        << (c.eol ? c.eol : "unset");
    EXPECT_EQ(tmp_.Get("MAIL.IN"), c.expected) << (c.eol ? c.eol : "unset");
    EXPECT_FALSE(Exists("MAIL.LCK"));
  }
}

TEST_F(MailAppendTest, CreatesAMissingMailFile) {
  EXPECT_EQ(AppendMailMessage(tmp_.Path("mail.in"), "#\n/EX\n"), AppendResult::kOk);
  EXPECT_EQ(tmp_.Get("mail.in"), "#\r\n/EX\r\n");
  EXPECT_FALSE(Exists("mail.lck"));
}

TEST_F(MailAppendTest, BigMessageGoesOutInOneWrite) {
  // The second write fails: a message in two writes would be cut back.
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "0123456789012345678901234567890123456789\n";
  InjectFault(FileOp::kWrite, 2, ENOSPC, "MAIL.IN");
  EXPECT_EQ(AppendMailMessage(tmp_.Path("MAIL.IN"), big), AppendResult::kOk);
  EXPECT_EQ(tmp_.Get("MAIL.IN").size(), big.size() + 2000);
}

TEST_F(MailAppendTest, FailedWriteCutsTheFileBack) {
  tmp_.Put("MAIL.IN", "#\r\nfirst\r\n/EX\r\n");
  InjectFault(FileOp::kWrite, 1, ENOSPC, "MAIL.IN");
  EXPECT_EQ(AppendMailMessage(tmp_.Path("MAIL.IN"), "#\nsecond\n/EX\n"),
            AppendResult::kWriteFailed);
  EXPECT_EQ(tmp_.Get("MAIL.IN"), "#\r\nfirst\r\n/EX\r\n");
  EXPECT_FALSE(Exists("MAIL.LCK"));

  // A file that did not exist before does not stay behind empty.
  InjectFault(FileOp::kWrite, 1, ENOSPC, "MAIL.000");
  EXPECT_EQ(AppendLocked(tmp_.Path("MAIL.000"), "#\nx\n/EX\n"),
            AppendResult::kWriteFailed);
  EXPECT_FALSE(Exists("MAIL.000"));
}

TEST_F(MailAppendTest, FailedOpenLeavesTheFileAlone) {
  tmp_.Put("MAIL.IN", "kept\r\n");
  InjectFault(FileOp::kOpen, 1, EACCES, "MAIL.IN");
  EXPECT_EQ(AppendMailMessage(tmp_.Path("MAIL.IN"), "#\n/EX\n"),
            AppendResult::kOpenFailed);
  EXPECT_EQ(tmp_.Get("MAIL.IN"), "kept\r\n");
  EXPECT_FALSE(Exists("MAIL.LCK"));
}

TEST_F(MailAppendTest, StaleLocksAreRemoved) {
  const struct {
    const char* what;
    std::string content;
    time_t age;  // seconds
  } cases[] = {
      {"dead process", std::to_string(DeadPid()) + "\r\n", 0},
      {"older than an hour", std::to_string(getppid()) + "\r\n", 3700},
      {"older than an hour, empty", "", 3700},
  };
  for (const auto& c : cases) {
    tmp_.Put("MAIL.IN", "");
    tmp_.Put("MAIL.LCK", c.content);
    if (c.age != 0) {
      struct utimbuf times;
      times.actime = times.modtime = std::time(nullptr) - c.age;
      utime(tmp_.Path("MAIL.LCK").c_str(), &times);
    }
    EXPECT_EQ(AppendMailMessage(tmp_.Path("MAIL.IN"), "#\n/EX\n"), AppendResult::kOk)
        << c.what;
    EXPECT_EQ(tmp_.Get("MAIL.IN"), "#\r\n/EX\r\n") << c.what;
    EXPECT_FALSE(Exists("MAIL.LCK")) << c.what;
  }
}

TEST_F(MailAppendTest, LiveLockIsWaitedForThenLeftAlone) {
  // The parent of this test process runs as long as the test does.
  std::string live = std::to_string(getppid()) + "\r\n";
  tmp_.Put("MAIL.IN", "kept\r\n");
  tmp_.Put("MAIL.LCK", live);
  time_t start = std::time(nullptr);
  EXPECT_EQ(AppendMailMessage(tmp_.Path("MAIL.IN"), "#\n/EX\n"),
            AppendResult::kOpenFailed);
  EXPECT_GE(std::time(nullptr) - start, 1);  // it waited
  EXPECT_EQ(tmp_.Get("MAIL.IN"), "kept\r\n");
  EXPECT_EQ(tmp_.Get("MAIL.LCK"), live);
}

TEST_F(MailAppendTest, LockThatCannotBeCreatedFailsTheAppend) {
  tmp_.Put("MAIL.IN", "kept\r\n");
  InjectFault(FileOp::kOpen, 1, EACCES, "MAIL.LCK");
  EXPECT_EQ(AppendMailMessage(tmp_.Path("MAIL.IN"), "#\n/EX\n"),
            AppendResult::kOpenFailed);
  EXPECT_EQ(tmp_.Get("MAIL.IN"), "kept\r\n");
  EXPECT_FALSE(Exists("MAIL.LCK"));
}

}  // namespace

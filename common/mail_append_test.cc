#include "common/mail_append.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "common/directory_reader.h"
#include "common/dos_file.h"
#include "common/file_names.h"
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

// A live lock waited for in vain is described for the program to name;
// a lock that could not be made for another reason is not.
TEST_F(MailAppendTest, HolderOfALockWaitedForInVain) {
  setenv("KOVRAN_LOCK_WAIT", "0", 1);
  const long parent = static_cast<long>(getppid());
  const struct {
    const char* what;
    std::string lock;
    long pid;
    bool empty;
  } cases[] = {
      {"a live process", std::to_string(parent) + "\r\n", parent, false},
      {"the host's, empty", "", 0, true},
      {"no process id", "host\r\n", 0, false},
  };
  for (const auto& c : cases) {
    tmp_.Put("MAIL.LCK", c.lock);
    std::optional<LockHolder> holder;
    EXPECT_EQ(TakeLock(tmp_.Path("MAIL.LCK"), &holder), LockTake::kBusy) << c.what;
    ASSERT_TRUE(holder) << c.what;
    EXPECT_EQ(holder->pid, c.pid) << c.what;
    EXPECT_EQ(holder->empty, c.empty) << c.what;
    ASSERT_TRUE(holder->age) << c.what;
    EXPECT_LT(*holder->age, 3600) << c.what;
    EXPECT_EQ(tmp_.Get("MAIL.LCK"), c.lock) << c.what;
  }
  std::filesystem::remove(tmp_.Path("MAIL.LCK"));
  InjectFault(FileOp::kLink, 1, EACCES, "MAIL.LCK");
  std::optional<LockHolder> holder = LockHolder{};
  EXPECT_EQ(TakeLock(tmp_.Path("MAIL.LCK"), &holder), LockTake::kBusy);
  EXPECT_FALSE(holder);
}

TEST_F(MailAppendTest, LockThatCannotBeCreatedFailsTheAppend) {
  const std::string temp = LockTempPathFor("MAIL.LCK", static_cast<long>(getpid()));
  const struct {
    FileOp op;
    const char* name;
  } cases[] = {{FileOp::kLink, "MAIL.LCK"},
               {FileOp::kOpen, temp.c_str()},
               {FileOp::kWrite, temp.c_str()}};
  for (const auto& c : cases) {
    ClearFaults();
    tmp_.Put("MAIL.IN", "kept\r\n");
    InjectFault(c.op, 1, EACCES, c.name);
    EXPECT_EQ(AppendMailMessage(tmp_.Path("MAIL.IN"), "#\n/EX\n"),
              AppendResult::kOpenFailed)
        << c.name;
    EXPECT_EQ(tmp_.Get("MAIL.IN"), "kept\r\n");
    EXPECT_FALSE(Exists("MAIL.LCK"));
    EXPECT_FALSE(Exists(temp));
  }
}

// A run killed while it held the lock leaves the lock with its records; the
// next run cuts each recorded file back to its last whole message after
// the recorded length, and only then removes the lock.
TEST_F(MailAppendTest, StaleLockOfOursMendsTheRecordedFiles) {
  const std::string before = "#\r\nSP A < B\r\nold\r\n/EX\r\n";
  const std::string whole = "#\r\nSP C < D\r\nnew\r\n/EX\r\n";
  const struct {
    const char* what;
    std::string tail;  // after the recorded length
    std::string kept;
  } cases[] = {
      {"nothing appended", "", ""},
      {"whole messages", whole + whole, whole + whole},
      {"half a message", whole + "#\r\nSP E < F\r\nhal", whole},
      {"half a line end", whole + "#\r\n/EX\r", whole},
      {"no whole message", "#\r\nSP E < F\r\n/EX", ""},
      {"LF line ends", "#\n/EX\n#\n", "#\n/EX\n"},
  };
  for (const auto& c : cases) {
    tmp_.Put("MAIL.IN", before + c.tail);
    std::filesystem::remove(tmp_.Path("MAIL.000"));
    if (!c.tail.empty()) tmp_.Put("MAIL.000", c.tail);
    tmp_.Put("MAIL.LCK", std::to_string(DeadPid()) + "\r\n" +
                             std::to_string(before.size()) + " " + tmp_.Path("MAIL.IN") +
                             "\r\n0 " + tmp_.Path("MAIL.000") + "\r\n");
    ASSERT_EQ(TakeLock(tmp_.Path("MAIL.LCK")), LockTake::kTaken) << c.what;
    EXPECT_EQ(tmp_.Get("MAIL.IN"), before + c.kept) << c.what;
    EXPECT_EQ(Exists("MAIL.000"), !c.kept.empty()) << c.what;
    if (!c.kept.empty()) {
      EXPECT_EQ(tmp_.Get("MAIL.000"), c.kept) << c.what;
    }
    DropLockFile(tmp_.Path("MAIL.LCK"));
    EXPECT_FALSE(Exists("MAIL.LCK"));
  }
}

// A batch recorded with a marker: while the marker file exists, the next
// run cuts the whole batch off (and removes the marker), whole messages
// too; once it is gone, the batch stands and only a broken end is cut.
TEST_F(MailAppendTest, BatchStandsOnlyOnceItsMarkerIsGone) {
  const std::string before = "#\r\nSP A < B\r\nold\r\n/EX\r\n";
  const std::string whole = "#\r\nSP C < D\r\nnew\r\n/EX\r\n";
  const struct {
    const char* what;
    bool marker;
    std::string earlier;  // MAIL.IN before the batch
    std::string tail;     // what the batch appended
    std::string kept;     // MAIL.IN after the mending; "-" when it is removed
  } cases[] = {
      {"open batch", true, before, whole + whole + "#\r\nhal", before},
      {"open batch, no message yet", true, before, "", before},
      {"open batch in a file it created", true, "", whole, "-"},
      {"batch that stands", false, before, whole + whole, before + whole + whole},
      {"batch that stands, broken end", false, before, whole + "#\r\nhal", before + whole},
  };
  for (const auto& c : cases) {
    tmp_.Put("MAIL.IN", c.earlier + c.tail);
    std::filesystem::remove(tmp_.Path("ERRORS.NEW"));
    if (c.marker) tmp_.Put("ERRORS.NEW", "");
    tmp_.Put("MAIL.LCK", std::to_string(DeadPid()) + "\r\n" +
                             std::to_string(c.earlier.size()) + " " + tmp_.Path("MAIL.IN") +
                             "\t" + tmp_.Path("ERRORS.NEW") + "\r\n");
    ASSERT_TRUE(ClearStaleLock(tmp_.Path("MAIL.LCK"))) << c.what;
    if (c.kept == "-") {
      EXPECT_FALSE(Exists("MAIL.IN")) << c.what;
    } else {
      EXPECT_EQ(tmp_.Get("MAIL.IN"), c.kept) << c.what;
    }
    EXPECT_FALSE(Exists("ERRORS.NEW")) << c.what;
    EXPECT_FALSE(Exists("MAIL.LCK")) << c.what;
  }
  // The record as this process writes it.
  ASSERT_EQ(TakeLock(tmp_.Path("MAIL.LCK")), LockTake::kTaken);
  tmp_.Put("MAIL.IN", before);
  ASSERT_TRUE(RecordInLock(tmp_.Path("MAIL.LCK"), tmp_.Path("MAIL.IN"),
                           tmp_.Path("ERRORS.NEW")));
  EXPECT_EQ(tmp_.Get("MAIL.LCK"), std::to_string(getpid()) + "\r\n" +
                                      std::to_string(before.size()) + " " +
                                      tmp_.Path("MAIL.IN") + "\t" +
                                      tmp_.Path("ERRORS.NEW") + "\r\n");
  DropLockFile(tmp_.Path("MAIL.LCK"));
}

// A marker that cannot be looked at, or a cut that fails twice, keeps the
// lock for the next run.
TEST_F(MailAppendTest, OpenBatchThatCannotBeCutKeepsTheLock) {
  const std::string before = "#\r\nSP A < B\r\nold\r\n/EX\r\n";
  const std::string lock = std::to_string(DeadPid()) + "\r\n" +
                           std::to_string(before.size()) + " " + tmp_.Path("MAIL.IN") +
                           "\t" + tmp_.Path("ERRORS.NEW") + "\r\n";
  for (FileOp op : {FileOp::kExists, FileOp::kTruncate}) {
    tmp_.Put("MAIL.IN", before + "#\r\n/EX\r\n");
    tmp_.Put("ERRORS.NEW", "");
    tmp_.Put("MAIL.LCK", lock);
    InjectFault(op, 1, EIO);
    InjectFault(op, 2, EIO);
    EXPECT_FALSE(ClearStaleLock(tmp_.Path("MAIL.LCK")));
    ClearFaults();
    EXPECT_EQ(tmp_.Get("MAIL.LCK"), lock);
    EXPECT_TRUE(Exists("ERRORS.NEW"));
    EXPECT_TRUE(ClearStaleLock(tmp_.Path("MAIL.LCK")));
    EXPECT_EQ(tmp_.Get("MAIL.IN"), before);
    EXPECT_FALSE(Exists("MAIL.LCK"));
  }
}

// A run killed while it wrote a record leaves the record without its line
// end; nothing was appended to that file yet, so it is left as it is, and
// the lock still counts as one of ours.
TEST_F(MailAppendTest, CutShortRecordIsIgnored) {
  const std::string before = "#\r\nSP A < B\r\nold\r\n/EX\r\n";
  tmp_.Put("MAIL.IN", before + "#\r\nSP C < D\r\nhal");
  tmp_.Put("MAIL.000", "#\r\nthe host's own");
  tmp_.Put("MAIL.LCK", std::to_string(DeadPid()) + "\r\n" +
                           std::to_string(before.size()) + " " + tmp_.Path("MAIL.IN") +
                           "\r\n0 " + tmp_.Path("MAIL.000"));
  ASSERT_EQ(TakeLock(tmp_.Path("MAIL.LCK")), LockTake::kTaken);
  EXPECT_EQ(tmp_.Get("MAIL.IN"), before);
  EXPECT_EQ(tmp_.Get("MAIL.000"), "#\r\nthe host's own");
  DropLockFile(tmp_.Path("MAIL.LCK"));
}

// A mending that fails twice keeps the stale lock, and the append fails as
// a write; the host's own lock (empty) is no lock of ours to mend.
TEST_F(MailAppendTest, LockThatCannotBeMendedStays) {
  const std::string lock =
      std::to_string(DeadPid()) + "\r\n0 " + tmp_.Path("MAIL.IN") + "\r\n";
  tmp_.Put("MAIL.IN", "#\r\nhalf");
  tmp_.Put("MAIL.LCK", lock);
  InjectFault(FileOp::kOpen, 1, EIO, "MAIL.IN");
  InjectFault(FileOp::kOpen, 2, EIO, "MAIL.IN");
  EXPECT_EQ(AppendMailMessage(tmp_.Path("MAIL.IN"), "#\n/EX\n"),
            AppendResult::kWriteFailed);
  EXPECT_EQ(tmp_.Get("MAIL.LCK"), lock);
  EXPECT_EQ(tmp_.Get("MAIL.IN"), "#\r\nhalf");
  // Tried once more, and mended the second time.
  ClearFaults();
  InjectFault(FileOp::kOpen, 1, EIO, "MAIL.IN");
  EXPECT_EQ(AppendMailMessage(tmp_.Path("MAIL.IN"), "#\n/EX\n"), AppendResult::kOk);
  EXPECT_EQ(tmp_.Get("MAIL.IN"), "#\r\n/EX\r\n");
  EXPECT_FALSE(Exists("MAIL.LCK"));
}

// The lock names the files appended to under it, with their lengths from
// before; an append that fails and cannot be cut back leaves the lock so.
TEST_F(MailAppendTest, FailedCutBackKeepsTheLock) {
  tmp_.Put("MAIL.IN", "kept\r\n");
  InjectFault(FileOp::kWrite, 1, ENOSPC, "MAIL.IN");
  InjectFault(FileOp::kTruncate, 1, EIO, "MAIL.IN");
  InjectFault(FileOp::kTruncate, 2, EIO, "MAIL.IN");
  EXPECT_EQ(AppendMailMessage(tmp_.Path("MAIL.IN"), "#\n/EX\n"),
            AppendResult::kWriteFailed);
  EXPECT_EQ(tmp_.Get("MAIL.LCK"),
            std::to_string(getpid()) + "\r\n6 " + tmp_.Path("MAIL.IN") + "\r\n");
}

}  // namespace

namespace {

// Every byte below 0x20 but TAB and LF, and 0x7F, becomes "?" wherever it
// stands in the text (the test looks at 64, 16 and single bytes at a time);
// all other bytes, those above 0x7F too, stay, and a clean text is not
// copied.
TEST(WithoutControlBytes, TurnsEveryControlByteIntoAQuestionMark) {
  std::string plain;
  for (int i = 0; plain.size() < 150; ++i) {
    const int b = 0x20 + (i * 37) % 0xE0;
    plain += static_cast<char>(b == 0x7F ? 0x80 : b);
    if (i % 23 == 0) plain += "\t\n";
  }
  std::string copy;
  std::string_view same = WithoutControlBytes(plain, &copy);
  EXPECT_EQ(same.data(), plain.data());
  EXPECT_EQ(same, plain);
  for (int byte = 0; byte < 256; ++byte) {
    const bool control = (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F;
    for (size_t at = 0; at < plain.size(); ++at) {
      std::string text = plain;
      text[at] = static_cast<char>(byte);
      std::string expected = text;
      if (control) expected[at] = '?';
      ASSERT_EQ(WithoutControlBytes(text, &copy), expected) << byte << " at " << at;
      ASSERT_EQ(WithoutControlBytes(text), expected) << byte << " at " << at;
    }
  }
}

// The form of a mail file: control bytes as "?" before the line ends are
// made, so that a CR of the text shows and a CR LF made never does; with LF
// line ends a text without control bytes is not copied.
TEST(InMailForm, ControlBytesThenLineEnds) {
  const struct {
    const char* eol;  // KOVRAN_EOL, nullptr: unset
    std::string text;
    std::string form;
  } cases[] = {
      {nullptr, "#\nA\tB\n/EX\n", "#\r\nA\tB\r\n/EX\r\n"},
      {nullptr, "#\nA\rB\x01\n\n", "#\r\nA?B?\r\n\r\n"},
      {nullptr, "", ""},
      {nullptr, "no line end", "no line end"},
      {"LF", "#\nA\tB\n/EX\n", "#\nA\tB\n/EX\n"},
      {"LF", "#\nA\r\nB\x7F\n", "#\nA?\nB?\n"},
  };
  for (const auto& c : cases) {
    if (c.eol != nullptr) {
      setenv("KOVRAN_EOL", c.eol, 1);
    } else {
      unsetenv("KOVRAN_EOL");
    }
    std::string room;
    const std::string_view form = InMailForm(c.text, &room);
    EXPECT_EQ(form, c.form) << c.text;
    if (c.eol != nullptr) {
      EXPECT_EQ(form.data() == c.text.data(), c.text == c.form) << c.text;
    }
    // The same with the line end read once beforehand, as the mail files
    // do, whatever the environment says by then.
    const std::string_view lineEnd = MailLineEnd();
    setenv("KOVRAN_EOL", c.eol == nullptr ? "LF" : "CRLF", 1);
    std::string room2;
    const std::string_view given = InMailForm(c.text, &room2, lineEnd);
    EXPECT_EQ(given, c.form) << c.text;
    EXPECT_EQ(given.data() == c.text.data(), form.data() == c.text.data()) << c.text;
  }
  unsetenv("KOVRAN_EOL");
}

// The lock and its temporary name are taken exactly as written: a lock in
// another case beside them, even a stale one of ours whose mail file ends in
// half a message, is another file that no step reads, mends or removes, and
// no step reads the directory to look for one. The directories of the lock's
// path are still looked up without regard to case.
TEST_F(MailAppendTest, LockStepsTakeTheLockAsWritten) {
  // As the mail directory is: asked of the file system, never listed.
  DosBypassListing(tmp_.dir());
  for (int i = 0; i < 50; ++i) tmp_.Put("Other" + std::to_string(i) + ".txt", "");
  tmp_.Put("MAIL.IN", "#\r\nhalf");
  const std::string other =
      std::to_string(DeadPid()) + "\r\n0 " + tmp_.Path("MAIL.IN") + "\r\n";
  tmp_.Put("mail.lck", other);
  const long reads = DirectoryReads();
  EXPECT_TRUE(ClearStaleLock(tmp_.Path("MAIL.LCK")));
  EXPECT_FALSE(LockIsStale(tmp_.Path("MAIL.LCK")));
  EXPECT_FALSE(ReadLockHolder(tmp_.Path("MAIL.LCK")));
  EXPECT_EQ(AppendMailMessage(tmp_.Path("MAIL.IN"), "#\n/EX\n"), AppendResult::kOk);
  EXPECT_EQ(DirectoryReads() - reads, 0);
  EXPECT_EQ(tmp_.Get("MAIL.IN"), "#\r\nhalf#\r\n/EX\r\n");
  EXPECT_EQ(tmp_.Get("mail.lck"), other);
  EXPECT_FALSE(Exists("MAIL.LCK"));

  TempDirForTest station;
  ASSERT_EQ(mkdir(station.Path("Mail").c_str(), 0755), 0);
  ASSERT_EQ(TakeLock(station.Path("MAIL/MAIL.LCK")), LockTake::kTaken);
  EXPECT_TRUE(std::filesystem::exists(station.Path("Mail/MAIL.LCK")));
  EXPECT_TRUE(RecordInLock(station.Path("MAIL/MAIL.LCK"), station.Path("MAIL/MAIL.IN")));
  DropLockFile(station.Path("MAIL/MAIL.LCK"));
  EXPECT_FALSE(std::filesystem::exists(station.Path("Mail/MAIL.LCK")));
  EXPECT_FALSE(std::filesystem::exists(station.Path("MAIL")));
}

}  // namespace

#include "common/mail_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/directory_reader.h"
#include "common/dos_file.h"
#include "common/file_names.h"
#include "common/temp_dir_for_test.h"

namespace {

class MailFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KOVRAN_EOL");
    setenv("KOVRAN_LOCK_WAIT", "0", 1);  // a live lock fails at once
  }
  void TearDown() override { unsetenv("KOVRAN_LOCK_WAIT"); }
  bool Exists(std::string_view name) {
    struct stat st;
    return stat(tmp_.Path(name).c_str(), &st) == 0;
  }
  // A lock of a process that runs as long as the test does.
  static std::string LiveLock() { return std::to_string(getppid()) + "\r\n"; }

  TempDirForTest tmp_;
};

// Every mail file is guarded by the lock beside the configured import file,
// whatever that file is called.
TEST_F(MailFilesTest, EveryMailFileHasTheLockOfTheImportFile) {
  tmp_.Put("IMPORT.IN", std::string(30000, 'x'));
  tmp_.Put("IMPORT.LCK", LiveLock());
  MailFiles mail(tmp_.Path("IMPORT.IN"), 20480);
  ASSERT_TRUE(mail.Select());
  EXPECT_TRUE(mail.CheckRollover());
  // Nothing is chosen, or looked at, without the lock.
  EXPECT_EQ(mail.current(), tmp_.Path("IMPORT.IN"));
  EXPECT_EQ(mail.lockPath(), tmp_.Path("IMPORT.LCK"));
  EXPECT_EQ(mail.Append("#\n/EX\n"), AppendResult::kOpenFailed);
  EXPECT_EQ(mail.AppendToImport("#\n/EX\n"), AppendResult::kOpenFailed);
  EXPECT_FALSE(mail.HoldLock());
  EXPECT_FALSE(Exists("MAIL.000"));
  EXPECT_FALSE(Exists("MAIL.LCK"));
  EXPECT_EQ(tmp_.Get("IMPORT.LCK"), LiveLock());
  // Once the lock is free, the full import file sends the message on.
  std::remove(tmp_.Path("IMPORT.LCK").c_str());
  EXPECT_EQ(mail.Append("#\n/EX\n"), AppendResult::kOk);
  EXPECT_EQ(mail.current(), tmp_.Path("MAIL.000"));
  EXPECT_EQ(tmp_.Get("MAIL.000"), "#\r\n/EX\r\n");
  EXPECT_FALSE(Exists("IMPORT.LCK"));
}

// The current file is chosen and measured under the lock: a roll-over check
// asked for without it is made by the next append, once.
TEST_F(MailFilesTest, RolloverIsDecidedUnderTheLock) {
  tmp_.Put("MAIL.IN", std::string(20000, 'x'));
  MailFiles mail(tmp_.Path("MAIL.IN"), 20480);
  ASSERT_TRUE(mail.Select());
  // Without the lock nothing is measured: a failing disk is not met yet.
  InjectFault(FileOp::kLength, 1, EIO, "MAIL.IN");
  EXPECT_TRUE(mail.CheckRollover());
  EXPECT_EQ(mail.Append("#\nA\n" + std::string(600, 'a') + "\n/EX\n"),
            AppendResult::kOpenFailed);
  ClearFaults();
  EXPECT_TRUE(mail.CheckRollover());
  EXPECT_EQ(mail.Append("#\nA\n/EX\n"), AppendResult::kOk);
  EXPECT_EQ(mail.current(), tmp_.Path("MAIL.IN"));
  ASSERT_TRUE(mail.HoldLock());
  EXPECT_TRUE(mail.CheckRollover());  // 20000 + 15 bytes: below 20480
  EXPECT_EQ(mail.current(), tmp_.Path("MAIL.IN"));
  EXPECT_EQ(mail.Append("#\nB\n" + std::string(600, 'b') + "\n/EX\n"), AppendResult::kOk);
  EXPECT_TRUE(mail.CheckRollover());  // held: decided at once
  EXPECT_EQ(mail.current(), tmp_.Path("MAIL.000"));
  mail.ReleaseLock();
  EXPECT_FALSE(Exists("MAIL.000"));
}

TEST_F(MailFilesTest, HeldLockSpansTheAppendsAndIsDroppedOnce) {
  MailFiles mail(tmp_.Path("MAIL.IN"), 0);
  ASSERT_TRUE(mail.Select());
  ASSERT_TRUE(mail.HoldLock());
  EXPECT_TRUE(mail.HoldLock());  // holding twice is holding
  EXPECT_EQ(tmp_.Get("MAIL.LCK"), std::to_string(getpid()) + "\r\n");
  EXPECT_EQ(mail.Append("#\nA\n/EX\n"), AppendResult::kOk);
  EXPECT_EQ(mail.Append("#\nB\n/EX\n"), AppendResult::kOk);
  EXPECT_TRUE(Exists("MAIL.LCK"));
  mail.ReleaseLock();
  EXPECT_FALSE(Exists("MAIL.LCK"));
  EXPECT_EQ(tmp_.Get("MAIL.IN"), "#\r\nA\r\n/EX\r\n#\r\nB\r\n/EX\r\n");
  {
    MailFiles dropped(tmp_.Path("MAIL.IN"), 0);
    ASSERT_TRUE(dropped.HoldLock());
  }
  EXPECT_FALSE(Exists("MAIL.LCK"));  // the destructor let it go
}

// A message in the form of the mail file is written as it stands (a
// control byte in it too: the writer vouches for its own text), beside
// messages whose lines are put in that form; a failed write of either is
// cut back whole.
TEST_F(MailFilesTest, MessagesInMailFormAreWrittenAsTheyStand) {
  for (const char* eol : {"CRLF", "LF"}) {
    setenv("KOVRAN_EOL", eol, 1);
    std::remove(tmp_.Path("MAIL.IN").c_str());
    MailFiles mail(tmp_.Path("MAIL.IN"), 0);
    ASSERT_TRUE(mail.Select());
    const std::string end(mail.LineEnd());
    EXPECT_EQ(end, std::string(eol) == "LF" ? "\n" : "\r\n");
    EXPECT_EQ(mail.MailForm("A\x01\n"), "A?" + end);
    ASSERT_TRUE(mail.HoldLock());
    const std::string formed = "#" + end + "X\x02" + end + "/EX" + end;
    EXPECT_EQ(mail.AppendInMailForm(formed), AppendResult::kOk);
    EXPECT_EQ(mail.Append("#\nY\x02\n/EX\n"), AppendResult::kOk);
    InjectFault(FileOp::kWrite, 1, ENOSPC, "MAIL.IN");
    EXPECT_EQ(mail.AppendInMailForm(formed), AppendResult::kWriteFailed);
    InjectFault(FileOp::kWrite, 1, ENOSPC, "MAIL.IN");
    EXPECT_EQ(mail.Append("#\nZ\n/EX\n"), AppendResult::kWriteFailed);
    ClearFaults();
    mail.ReleaseLock();
    EXPECT_EQ(tmp_.Get("MAIL.IN"), formed + "#" + end + "Y?" + end + "/EX" + end) << eol;
    EXPECT_FALSE(Exists("MAIL.LCK"));
  }
  unsetenv("KOVRAN_EOL");
}

// Replies and reports go to the import file even when answers roll over.
TEST_F(MailFilesTest, RepliesGoToTheImportFileWhateverItsSize) {
  tmp_.Put("MAIL.IN", std::string(30000, 'x'));
  MailFiles mail(tmp_.Path("MAIL.IN"), 20480);
  ASSERT_TRUE(mail.Select());
  EXPECT_EQ(mail.Append("#\npart\n/EX\n"), AppendResult::kOk);
  EXPECT_EQ(mail.AppendToImport("#\nreply\n/EX\n"), AppendResult::kOk);
  EXPECT_EQ(tmp_.Get("MAIL.000"), "#\r\npart\r\n/EX\r\n");
  EXPECT_EQ(tmp_.Get("MAIL.IN"), std::string(30000, 'x') + "#\r\nreply\r\n/EX\r\n");
}

TEST_F(MailFilesTest, RolloverNeedsADirectoryAndANumber) {
  MailFiles bare("MAIL.IN", 20480);
  EXPECT_FALSE(bare.Select());  // no directory to put MAIL.000 into

  tmp_.Put("MAIL.IN", std::string(30000, 'x'));
  MailFiles mail(tmp_.Path("MAIL.IN"), 0);
  ASSERT_TRUE(mail.Select());
  EXPECT_EQ(mail.current(), tmp_.Path("MAIL.IN"));  // no threshold, no roll-over
  EXPECT_TRUE(mail.CheckRollover());
  EXPECT_EQ(mail.current(), tmp_.Path("MAIL.IN"));
}

// The queue moves up in order, and never over an import file, also when the
// disk cannot say whether a file is there.
TEST_F(MailFilesTest, PromoteOnAFailingDiskKeepsTheOrder) {
  const struct {
    const char* what;
    const char* name;  // whose tests fail with EIO
    std::vector<int> nth;
    MailFiles::PromoteResult result;
    const char* importText;  // MAIL.IN afterwards; nullptr: none
  } cases[] = {
      {"lowest file", "MAIL.000", {1}, MailFiles::PromoteResult::kFailed, nullptr},
      {"lowest file, under the lock",
       "MAIL.000",
       {2},
       MailFiles::PromoteResult::kFailed,
       nullptr},
      {"import file",
       "MAIL.IN",
       {1, 2},
       MailFiles::PromoteResult::kNothingToDo,
       "waiting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(tmp_.Path("MAIL.IN").c_str());
    if (c.importText != nullptr) tmp_.Put("MAIL.IN", c.importText);
    tmp_.Put("MAIL.000", "first");
    tmp_.Put("MAIL.001", "second");
    MailFiles mail(tmp_.Path("MAIL.IN"), 0);
    for (int n : c.nth) InjectFault(FileOp::kExists, n, EIO, c.name);
    EXPECT_EQ(mail.PromoteLowest(), c.result);
    ClearFaults();
    EXPECT_EQ(tmp_.Get("MAIL.000"), "first");
    EXPECT_EQ(tmp_.Get("MAIL.001"), "second");
    EXPECT_EQ(Exists("MAIL.IN"), c.importText != nullptr);
    if (c.importText != nullptr) {
      EXPECT_EQ(tmp_.Get("MAIL.IN"), c.importText);
    }
    EXPECT_FALSE(Exists("MAIL.LCK"));
  }
}

// A lock that a run of ours left is cleared also when nothing moves; a live
// one stays.
TEST_F(MailFilesTest, PromoteClearsAStaleLockOfOurs) {
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "stale");
    tmp_.Put("MAIL.IN", "waiting");
    tmp_.Put("MAIL.000", "first");
    tmp_.Put("MAIL.LCK", live ? LiveLock() : std::to_string(getpid()) + "\r\n");
    MailFiles mail(tmp_.Path("MAIL.IN"), 0);
    EXPECT_EQ(mail.PromoteLowest(), MailFiles::PromoteResult::kNothingToDo);
    EXPECT_EQ(Exists("MAIL.LCK"), live);
    EXPECT_EQ(tmp_.Get("MAIL.000"), "first");
  }
}

// The lock names each file before the first append to it, in one write at
// its end. When that write fails, the lock may hold half a record: nothing
// more is appended under it, and it goes with the release.
TEST_F(MailFilesTest, AppendsStopWhenARecordCannotBeWritten) {
  tmp_.Put("MAIL.IN", "kept\r\n");
  MailFiles mail(tmp_.Path("MAIL.IN"), 0);
  ASSERT_TRUE(mail.Select());
  ASSERT_TRUE(mail.HoldLock());
  InjectFault(FileOp::kWrite, 1, ENOSPC, "MAIL.LCK");
  EXPECT_EQ(mail.Append("#\nA\n/EX\n"), AppendResult::kOpenFailed);
  ClearFaults();
  EXPECT_EQ(mail.Append("#\nB\n/EX\n"), AppendResult::kOpenFailed);
  EXPECT_EQ(tmp_.Get("MAIL.IN"), "kept\r\n");
  mail.ReleaseLock();
  EXPECT_FALSE(Exists("MAIL.LCK"));
  // A lock taken afresh records and appends again.
  EXPECT_EQ(mail.Append("#\nC\n/EX\n"), AppendResult::kOk);
  EXPECT_EQ(tmp_.Get("MAIL.IN"), "kept\r\n#\r\nC\r\n/EX\r\n");
}

// A stale lock that shows up only when the lock is taken, and whose file
// cannot be mended, stops the move: the broken tail must never become the
// import file.
TEST_F(MailFilesTest, PromoteMovesNothingUnderALockThatCannotBeMended) {
  const std::string lock =
      std::to_string(getpid()) + "\r\n0 " + tmp_.Path("MAIL.000") + "\r\n";
  tmp_.Put("MAIL.000", "#\r\nhalf");
  tmp_.Put("MAIL.LCK", lock);
  InjectFault(FileOp::kOpen, 1, EIO, "MAIL.LCK");  // the first look misses it
  InjectFault(FileOp::kOpen, 1, EIO, "MAIL.000");
  InjectFault(FileOp::kOpen, 2, EIO, "MAIL.000");
  MailFiles mail(tmp_.Path("MAIL.IN"), 0);
  EXPECT_EQ(mail.PromoteLowest(), MailFiles::PromoteResult::kFailed);
  ClearFaults();
  EXPECT_FALSE(Exists("MAIL.IN"));
  EXPECT_EQ(tmp_.Get("MAIL.000"), "#\r\nhalf");
  EXPECT_EQ(tmp_.Get("MAIL.LCK"), lock);
}

// The search for the highest numbered file reads the mail directory once,
// whatever it holds, and finds what a look at each name in turn finds: a
// name in another case, a directory or a link to a file count; a dangling
// link does not, nor does another spelling when the one looked up is such
// a link.
TEST_F(MailFilesTest, TheSearchReadsTheMailDirectoryOnce) {
  struct Entry {
    const char* name;
    size_t size;             // a file of this many bytes
    const char* link = nullptr;  // else a symbolic link to this
    bool dir = false;            // else a directory
  };
  const struct {
    const char* what;
    std::vector<Entry> entries;
    const char* current;  // after the search and the roll-over check
  } cases[] = {
      {"nothing", {}, "MAIL.IN"},
      {"the import file only", {{"MAIL.IN", 10}}, "MAIL.IN"},
      {"the import file full", {{"MAIL.IN", 30000}}, "MAIL.000"},
      {"numbered files with gaps", {{"MAIL.003", 10}, {"MAIL.010", 10}}, "MAIL.010"},
      {"a lower-case twin", {{"MAIL.003", 10}, {"mail.007", 10}}, "MAIL.007"},
      {"a full twin", {{"mail.007", 30000}}, "MAIL.008"},
      {"a directory", {{"MAIL.003", 10}, {"MAIL.009", 0, nullptr, true}}, "MAIL.009"},
      {"a link to a file", {{"MAIL.003", 10}, {"MAIL.008", 0, "MAIL.003"}}, "MAIL.008"},
      {"a dangling link", {{"MAIL.003", 10}, {"MAIL.008", 0, "gone"}}, "MAIL.003"},
      {"a dangling link with a twin",
       {{"MAIL.003", 10}, {"MAIL.006", 0, "gone"}, {"mail.006", 10}},
       "MAIL.003"},
      {"the first twin in byte order dangles",
       {{"MAIL.003", 10}, {"Mail.006", 0, "gone"}, {"mail.006", 10}},
       "MAIL.003"},
      {"the first twin in byte order is a file",
       {{"MAIL.003", 10}, {"Mail.006", 10}, {"mail.006", 0, "gone"}},
       "MAIL.006"},
      {"MAIL.200 full", {{"MAIL.199", 10}, {"MAIL.200", 30000}}, "MAIL.200"},
      {"the highest file full", {{"MAIL.004", 10}, {"MAIL.005", 30000}}, "MAIL.006"},
      {"many other files", {{"MAIL.002", 10}}, "MAIL.002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirForTest dir;
    for (const Entry& e : c.entries) {
      if (e.dir) {
        ASSERT_EQ(mkdir(dir.Path(e.name).c_str(), 0755), 0);
      } else if (e.link != nullptr) {
        ASSERT_EQ(symlink(e.link, dir.Path(e.name).c_str()), 0);
      } else {
        dir.Put(e.name, std::string(e.size, 'x'));
      }
    }
    if (std::string_view(c.what) == "many other files") {
      for (int i = 0; i < 2000; ++i) dir.Put("other" + std::to_string(i) + ".txt", "");
    }
    // What a look at each name in turn finds, highest first.
    std::string expected;
    for (int n = kHighestMailNumber; n >= 0 && expected.empty(); --n) {
      if (DosExists(dir.Path(NumberedMailName(n)))) expected = NumberedMailName(n);
    }
    MailFiles mail(dir.Path("MAIL.IN"), 20480);
    ASSERT_TRUE(mail.Select());
    ASSERT_TRUE(mail.HoldLock());
    const long reads = DirectoryReads();
    EXPECT_TRUE(mail.CheckRollover());  // held: the search is made now
    EXPECT_LE(DirectoryReads() - reads, 1);
    EXPECT_EQ(mail.current(), dir.Path(c.current));
    if (!expected.empty() && expected != c.current) {
      EXPECT_EQ(c.current, NumberedMailName(MailNumberOf(expected) + 1));  // rolled on
    }
    mail.ReleaseLock();
  }
}

// The move of the lowest numbered file reads the directory once before the
// lock and once under it, and takes what a look at each name finds.
TEST_F(MailFilesTest, PromoteReadsTheMailDirectoryOncePerLook) {
  ASSERT_EQ(symlink("gone", tmp_.Path("MAIL.001").c_str()), 0);
  tmp_.Put("mail.004", "fourth");
  tmp_.Put("MAIL.009", "ninth");
  MailFiles mail(tmp_.Path("MAIL.IN"), 0);
  const long reads = DirectoryReads();
  EXPECT_EQ(mail.PromoteLowest(), MailFiles::PromoteResult::kPromoted);
  // One read per look, not one per name; the lock's own steps take its
  // names as written and read nothing.
  EXPECT_EQ(DirectoryReads() - reads, 2);
  EXPECT_EQ(mail.promoted(), tmp_.Path("MAIL.004"));
  EXPECT_EQ(mail.notPlain(), std::vector<std::string>{tmp_.Path("MAIL.001")});
  EXPECT_EQ(tmp_.Get("MAIL.IN"), "fourth");
  EXPECT_FALSE(Exists("mail.004"));
  EXPECT_EQ(tmp_.Get("MAIL.009"), "ninth");
}

}  // namespace

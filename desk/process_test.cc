#include "desk/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "common/dos_file.h"
#include "common/mail_append.h"
#include "common/temp_dir_for_test.h"
#include "desk/memory_console_for_test.h"

namespace {

std::string Report(int i, const std::string& extra = "") {
  return "#\r\nSP KOVRAN @ DB" + std::to_string(i) + " < TEST1\r\nR" + std::to_string(i) +
         ".ERR <+KOVRAN\r\n\r\n[Estimated least cor size: 1 Kb (at start point)]\r\n" +
         extra + "Thanks.\r\n/EX\r\n";
}

// The report as it goes to the mail file: its "#" line and the lines from
// its header line on.
std::string Mailed(int i, const std::string& extra = "") { return Report(i, extra); }

// A station in the current directory: KOVRAN.CFG, work/ERRORS.BIG and the
// mail file, with the desk's list over ERRORS.BIG.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(tmp_.dir());
    std::filesystem::create_directory("work");
    std::filesystem::create_directory("mail");
    tmp_.Put("KOVRAN.CFG", "TEST1\r\ndl/\r\nmail/MAIL.IN\r\nwork/\r\n");
    unsetenv("KOVRAN_EOL");
    setenv("KOVRAN_LOCK_WAIT", "1", 1);
  }
  void TearDown() override {
    ClearFaults();
    unsetenv("KOVRAN_EOL");
    unsetenv("KOVRAN_LOCK_WAIT");
    std::filesystem::current_path(old_);
  }
  // Builds the index over |errors| as the desk does and marks the reports
  // of |no| No.
  void List(const std::string& errors, const std::vector<int>& no = {}) {
    tmp_.Put("work/ERRORS.BIG", errors);
    auto in = DosFile::Open("work/ERRORS.BIG", OpenMode::kRead, FileKind::kText);
    ASSERT_TRUE(in);
    index_ = ReportIndex::Create();
    ReportEntry e;
    int32_t n = 0;
    while (ScanNextReport(*in, e) == ScanResult::kReport) {
      for (int k : no) {
        if (k == n) e.ask = 0;
      }
      ASSERT_TRUE(index_->Append(e));
      ++n;
    }
    ASSERT_TRUE(index_->Flush());
    input_.indexedLength = *in->Length();
    input_.config.mailPath = "mail/MAIL.IN";
    input_.config.workDir = "work/";
    input_.errorPath = "work/ERRORS.BIG";
    desk_ = std::make_unique<Desk>(Desk{con_, *index_, 25, 20, n, 0, {}});
    con_.SetWindow(1, 2, 80, 5);
    con_.GotoXY(1, 2);
    con_.Put("Process, erase ERRORS.BIG and exit (Y/N)? ");
  }
  bool Exists(const char* name) { return std::filesystem::exists(tmp_.Path(name)); }

  TempDirForTest tmp_;
  std::filesystem::path old_;
  MemoryConsole con_{25};
  std::unique_ptr<ReportIndex> index_;
  std::unique_ptr<Desk> desk_;
  ProcessInput input_;
};

TEST_F(ProcessTest, ApprovedReportsGoToTheMailFileInOrder) {
  tmp_.Put("mail/MAIL.IN", "earlier\r\n");
  List("junk before\r\n" + Report(0) + Report(1) + Report(2) + Report(3), {1});
  int32_t mailed = -1;
  EXPECT_EQ(ProcessReports(*desk_, input_, &mailed), "Done");
  EXPECT_EQ(mailed, 3);
  EXPECT_EQ(tmp_.Get("mail/MAIL.IN"), "earlier\r\n" + Mailed(0) + Mailed(2) + Mailed(3));
  EXPECT_FALSE(Exists("work/ERRORS.BIG"));
  EXPECT_FALSE(Exists("mail/MAIL.LCK"));
  // The places of the approved reports count up after the text.
  EXPECT_EQ(con_.RowText(3).substr(0, 61),
            "Process, erase ERRORS.BIG and exit (Y/N)? Y. Processing....4 ");
}

TEST_F(ProcessTest, EveryReportNoCreatesAnEmptyMailFile) {
  List(Report(0) + Report(1), {0, 1});
  int32_t mailed = -1;
  EXPECT_EQ(ProcessReports(*desk_, input_, &mailed), "Done");
  EXPECT_EQ(mailed, 0);
  ASSERT_TRUE(Exists("mail/MAIL.IN"));
  EXPECT_EQ(tmp_.Get("mail/MAIL.IN"), "");
  EXPECT_FALSE(Exists("work/ERRORS.BIG"));
}

TEST_F(ProcessTest, LongLinesAndLinuxLineEnds) {
  const std::string longLine = std::string(250, 'L') + "\r\n";
  List(Report(0, longLine) + Report(1));
  setenv("KOVRAN_EOL", "LF", 1);
  EXPECT_EQ(ProcessReports(*desk_, input_), "Done");
  std::string expected = Mailed(0, longLine) + Mailed(1);
  std::string lf;
  for (char c : expected) {
    if (c != '\r') lf += c;
  }
  EXPECT_EQ(tmp_.Get("mail/MAIL.IN"), lf);
}

TEST_F(ProcessTest, ReportsThatCameInMeanwhileStay) {
  List(Report(0) + Report(1));
  tmp_.Put("work/ERRORS.BIG", Report(0) + Report(1) + Report(7));  // kovran appended one
  EXPECT_EQ(ProcessReports(*desk_, input_),
            "Done\nReports that came in while the desk ran are kept in ERRORS.BIG.");
  EXPECT_EQ(tmp_.Get("mail/MAIL.IN"), Mailed(0) + Mailed(1));
  EXPECT_EQ(tmp_.Get("work/ERRORS.BIG"), Report(7));
  EXPECT_FALSE(Exists("work/ERRORS.NEW"));
}

TEST_F(ProcessTest, FailuresChangeNothing) {
  const std::string errors = Report(0) + Report(1) + Report(2);
  const struct {
    const char* what;
    FileOp op;
    int nth;
    const char* name;
    std::string message;
  } cases[] = {
      {"first write", FileOp::kWrite, 1, "MAIL.IN",
       "Cannot write to the mail file: nothing was mailed, ERRORS.BIG is kept."},
      {"third write", FileOp::kWrite, 3, "MAIL.IN",
       "Cannot write to the mail file: nothing was mailed, ERRORS.BIG is kept."},
      // ERRORS.BIG goes by a rename of what it is to hold afterwards
      // (nothing here) over it; that cannot be written, or the rename fails.
      {"emptied copy", FileOp::kOpen, 1, "ERRORS.NEW",
       "Cannot delete ERRORS.BIG: nothing was mailed, ERRORS.BIG is kept."},
      {"rename", FileOp::kRename, 1, "ERRORS.BIG",
       "Cannot delete ERRORS.BIG: nothing was mailed, ERRORS.BIG is kept."},
      {"record in the lock", FileOp::kWrite, 1, "MAIL.LCK",
       "Cannot write to the mail file: nothing was mailed, ERRORS.BIG is kept."},
      {"read", FileOp::kRead, 1, "ERRORS.BIG",
       "Cannot read ERRORS.BIG: nothing was mailed, ERRORS.BIG is kept."},
      {"mail open", FileOp::kOpen, 1, "MAIL.IN", "Cannot open MAIL.IN bbs file."},
      {"errors open", FileOp::kOpen, 1, "ERRORS.BIG", "Cannot open file ERRORS.BIG"},
  };
  for (const auto& c : cases) {
    for (bool existed : {true, false}) {
      std::filesystem::remove(tmp_.Path("mail/MAIL.IN"));
      if (existed) tmp_.Put("mail/MAIL.IN", "earlier\r\n");
      List(errors);
      InjectFault(c.op, c.nth, ENOSPC, c.name);
      EXPECT_EQ(ProcessReports(*desk_, input_), c.message) << c.what;
      ClearFaults();
      EXPECT_EQ(tmp_.Get("work/ERRORS.BIG"), errors) << c.what;
      if (existed) {
        EXPECT_EQ(tmp_.Get("mail/MAIL.IN"), "earlier\r\n") << c.what;
      } else if (c.op != FileOp::kOpen || std::string(c.name) != "ERRORS.BIG") {
        EXPECT_FALSE(Exists("mail/MAIL.IN")) << c.what;
      }
      EXPECT_FALSE(Exists("mail/MAIL.LCK")) << c.what;
    }
  }
}

// Once the emptied ERRORS.BIG has taken the place of the reports, they are
// mailed: a delete that fails then leaves the empty file.
TEST_F(ProcessTest, EmptiedErrorsBigThatCannotBeDeleted) {
  List(Report(0) + Report(1));
  InjectFault(FileOp::kDelete, 1, EACCES, "ERRORS.BIG");
  EXPECT_EQ(ProcessReports(*desk_, input_), "Done");
  ClearFaults();
  EXPECT_EQ(tmp_.Get("mail/MAIL.IN"), Mailed(0) + Mailed(1));
  ASSERT_TRUE(Exists("work/ERRORS.BIG"));
  EXPECT_EQ(tmp_.Get("work/ERRORS.BIG"), "");
  EXPECT_FALSE(Exists("work/ERRORS.NEW"));
  EXPECT_FALSE(Exists("mail/MAIL.LCK"));
}

TEST_F(ProcessTest, ErrorsBigReplacedSinceIndexed) {
  List(Report(0) + Report(1));
  const std::string other =
      Report(5) + "#\r\nSP OTHER @ X < Y\r\nT\r\n/EX\r\n" + Report(6);
  tmp_.Put("work/ERRORS.BIG", other);
  EXPECT_EQ(
      ProcessReports(*desk_, input_),
      "ERRORS.BIG has changed since it was indexed: nothing was mailed, ERRORS.BIG is "
      "kept.");
  EXPECT_EQ(tmp_.Get("work/ERRORS.BIG"), other);
  EXPECT_EQ(tmp_.Get("mail/MAIL.IN"), "");
  tmp_.Put("work/ERRORS.BIG", "short");
  EXPECT_EQ(
      ProcessReports(*desk_, input_),
      "ERRORS.BIG has changed since it was indexed: nothing was mailed, ERRORS.BIG is "
      "kept.");
}

// The fault sweep of the processing, with and without a report that kovran
// appended to ERRORS.BIG after the index was built: every call of the file
// layer fails in turn (ENOSPC, EIO, EACCES) or ends the process (in a
// child). A failure mails nothing and keeps ERRORS.BIG; "Done" has mailed
// the approved reports and taken them out of ERRORS.BIG. After a kill the
// next run that comes to the mail files (a run of kovran, or the desk
// itself) finds them as they were before the processing or with all its
// reports, so that processing again mails every approved report exactly
// once and loses none.
TEST_F(ProcessTest, EachCallFailingOrKilled) {
  const std::string errors = Report(0) + Report(1) + Report(2);
  const std::string earlier = Mailed(9);
  const std::string mailed = Mailed(0) + Mailed(2);
  for (bool meanwhile : {false, true}) {
    const std::string late = meanwhile ? Report(7) : "";
    auto reset = [&] {
      tmp_.Put("mail/MAIL.IN", earlier);
      std::filesystem::remove(tmp_.Path("mail/MAIL.LCK"));
      std::filesystem::remove(tmp_.Path("work/ERRORS.NEW"));
      List(errors, {1});
      tmp_.Put("work/ERRORS.BIG", errors + late);
    };
    reset();
    const long before = FileLayerCalls();
    ASSERT_EQ(ProcessReports(*desk_, input_).substr(0, 4), "Done");
    const long calls = FileLayerCalls() - before;
    ASSERT_EQ(tmp_.Get("mail/MAIL.IN"), earlier + mailed);
    // Processing again, as the sysop would after a failure or a kill, after
    // a run of kovran has found the mail files or before.
    auto again = [&](const std::string& what, bool kovranFirst) {
      if (kovranFirst) {
        EXPECT_TRUE(ClearStaleLock(tmp_.Path("mail/MAIL.LCK"))) << what;
      }
      if (Exists("work/ERRORS.BIG")) {
        List(tmp_.Get("work/ERRORS.BIG"), {1});
        EXPECT_EQ(ProcessReports(*desk_, input_), "Done") << what;
      }
      // Every approved report once, in the order of ERRORS.BIG.
      EXPECT_EQ(tmp_.Get("mail/MAIL.IN"), earlier + mailed + late) << what;
      EXPECT_FALSE(Exists("work/ERRORS.BIG")) << what;
      EXPECT_FALSE(Exists("work/ERRORS.NEW")) << what;
      // A lock whose removal failed is ours: the next run clears it.
      EXPECT_TRUE(ClearStaleLock(tmp_.Path("mail/MAIL.LCK"))) << what;
      EXPECT_FALSE(Exists("mail/MAIL.LCK")) << what;
    };
    for (long n = 1; n <= calls; ++n) {
      const std::string at =
          std::string(meanwhile ? "with a late report, " : "") + "call " + std::to_string(n);
      for (int error : {ENOSPC, EIO, EACCES}) {
        const std::string what = at + " errno " + std::to_string(error);
        reset();
        InjectFault(FileOp::kCount, static_cast<int>(n), error);
        const std::string text = ProcessReports(*desk_, input_);
        ClearFaults();
        if (text.substr(0, 4) == "Done") {
          EXPECT_EQ(tmp_.Get("mail/MAIL.IN"), earlier + mailed) << what;
          // A file emptied of its reports that could not be deleted
          // afterwards holds nothing.
          EXPECT_EQ(tmp_.Get("work/ERRORS.BIG"), late) << what;
        } else {
          EXPECT_EQ(tmp_.Get("mail/MAIL.IN"), earlier) << what << text;
          EXPECT_EQ(tmp_.Get("work/ERRORS.BIG"), errors + late) << what << text;
        }
        again(what, error == EIO);
      }
      for (bool kovranFirst : {false, true}) {
        const std::string what =
            "killed at " + at + (kovranFirst ? ", kovran first" : ", desk again");
        reset();
        std::fflush(stdout);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          InjectFault(FileOp::kCount, static_cast<int>(n), kFaultKill);
          ProcessReports(*desk_, input_);
          _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << what;
        if (!Exists("mail/MAIL.LCK")) {
          EXPECT_EQ(tmp_.Get("mail/MAIL.IN"), earlier) << what;
        }
        again(what, kovranFirst);
      }
    }
  }
}

}  // namespace

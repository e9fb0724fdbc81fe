// Runs of kovran in which each call of the file layer fails in turn (the
// fault sweep), or that are ended by a kill at every call of the file layer
// and in the middle of the writes of the mail file. Whatever a failure or a
// kill leaves is never a broken message that the host could import, no lock
// is left that blocks the next run, and the next run without faults brings
// the station to the end state of a clean run (whole messages may be there
// twice).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "codec/tables.h"
#include "tests/code_part_message.h"
#include "tests/mail_checks.h"
#include "tests/station.h"

namespace {

struct Scenario {
  const char* what;
  const char* option7;  // mail file threshold, as in KOVRAN.CFG
  size_t fileSize;      // of download/foo.zip; 0: no such file
  std::string title;    // of the request
  const char* from = "USER1";
  const char* body = "Thanks.";
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.what; }

class FaultTest : public ::testing::TestWithParam<Scenario> {
 protected:
  void Prepare(Station& st) const {
    const Scenario& s = GetParam();
    st.Remove("mail");
    st.MakeDir("mail");
    // Written once: its time stamp is in every part.
    if (s.fileSize > 0 && !st.Exists("download/foo.zip")) {
      std::string data(s.fileSize, '\0');
      for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
      st.WriteFile("download/foo.zip", data);
    }
    WriteRequest(st);
  }

  void WriteRequest(Station& st) const {
    const Scenario& s = GetParam();
    st.WriteMessage("msg.txt", {std::string("SP KOVRAN < ") + s.from, s.title, s.body});
  }

  // Runs once with |faults|, then checks what the run left and runs again.
  void KillAndRecover(Station& st, const std::string& faults,
                      const std::set<std::string>& baseline, bool kill = true) {
    SCOPED_TRACE(faults);
    Prepare(st);
    RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_FAULTS", faults}});
    if (kill && !r.signaled) return;  // the run ended before that call
    Recover(st, r, baseline);
  }

  // Checks what the run |r| left and runs again without faults. A run that
  // ended by itself must end with one of the statuses of a failed disk: 0
  // (the failure was reported), 30 (KOVRAN.CFG or the message could not be
  // read), 229 or 231 (mail files), 255 (the message not staged).
  void Recover(Station& st, const RunResult& r, const std::set<std::string>& baseline) {
    if (!r.signaled) {
      EXPECT_TRUE(r.status == 0 || r.status == 30 || r.status == 229 || r.status == 231 ||
                  r.status == 255)
          << r.status << r.console;
    }
    // A broken message is only ever there under the lock.
    if (!st.Exists("mail/MAIL.LCK")) {
      EXPECT_TRUE(OnlyWholeKnownMessages(st, baseline));
    }
    WriteRequest(st);
    RunResult again = st.Run({"msg.txt"}, {{"KOVRAN_LOCK_WAIT", "0"}});
    EXPECT_EQ(again.status, 0) << again.console;
    EXPECT_FALSE(st.Exists("mail/MAIL.LCK"));
    EXPECT_TRUE(OnlyWholeKnownMessages(st, baseline)) << again.console << r.console;
    std::set<std::string> now = Messages(st);
    for (const std::string& m : baseline) EXPECT_TRUE(now.count(m)) << "missing:\n" << m;
  }
};

std::vector<std::string> ConfigFor(const Scenario& s) {
  std::vector<std::string> config = Station::DefaultConfig();
  config[6] = s.option7;
  return config;
}

// The number of calls of the file layer in a clean run, and what it mails.
int CleanRun(Station& st, std::set<std::string>* baseline) {
  RunResult clean = st.Run({"msg.txt"}, {{"KOVRAN_COUNT_CALLS", "1"}});
  EXPECT_EQ(clean.status, 0) << clean.console;
  size_t at = clean.errors.find("KOVRAN_CALLS ");
  EXPECT_NE(at, std::string::npos) << clean.errors;
  *baseline = Messages(st);
  EXPECT_FALSE(baseline->empty());
  return at == std::string::npos ? 0 : std::stoi(clean.errors.substr(at + 13));
}

TEST_P(FaultTest, KilledAtEveryCallOfTheFileLayer) {
  Station st(ConfigFor(GetParam()));
  Prepare(st);
  std::set<std::string> baseline;
  const int calls = CleanRun(st, &baseline);
  for (int n = 1; n <= calls; ++n) {
    KillAndRecover(st, "any:" + std::to_string(n) + ":KILL", baseline);
  }
}

TEST_P(FaultTest, EachCallOfTheFileLayerFailing) {
  Station st(ConfigFor(GetParam()));
  Prepare(st);
  std::set<std::string> baseline;
  const int calls = CleanRun(st, &baseline);
  for (int n = 1; n <= calls; ++n) {
    for (const char* error : {"ENOSPC", "EIO", "EACCES"}) {
      KillAndRecover(st, "any:" + std::to_string(n) + ":" + error, baseline, false);
    }
    KillAndRecover(st, "rename:" + std::to_string(n) + ":EXDEV", baseline, false);
  }
}

// A kill in the middle of the one write of a message, as when the disk
// takes it in blocks of 4 KiB.
TEST_P(FaultTest, InTheMiddleOfAnAppend) {
  Station st(ConfigFor(GetParam()));
  Prepare(st);
  ASSERT_EQ(st.Run({"msg.txt"}).status, 0);
  const std::set<std::string> baseline = Messages(st);
  for (const char* name : {"MAIL.IN", "MAIL.000", "MAIL.001"}) {
    for (int nth = 1; nth <= 3; ++nth) {
      for (int bytes : {1, 4096, 8192}) {
        KillAndRecover(st,
                       "write:" + std::to_string(nth) + ":KILL@" + std::to_string(bytes) +
                           ":" + name,
                       baseline);
      }
    }
  }
}

// Real short writes: a file-size limit (ulimit -f, in blocks of 512 bytes)
// stepped upwards, with SIGXFSZ ignored so that a write past it comes back
// short and the next one fails.
TEST_P(FaultTest, ShortWritesUnderAFileSizeLimit) {
  Station st(ConfigFor(GetParam()));
  Prepare(st);
  std::set<std::string> baseline;
  CleanRun(st, &baseline);
  size_t largest = 0;
  for (const std::string& name : MailNames(st))
    largest = std::max(largest, st.ReadFile("mail/" + name)->size());
  for (size_t blocks = 0; blocks * 512 <= largest + 512; ++blocks) {
    const std::string limit = std::to_string(blocks);
    SCOPED_TRACE("ulimit -f " + limit);
    Prepare(st);
    RunResult r = st.Run({"-c", "ulimit -f " + limit + "; trap '' XFSZ; exec " +
                                    ShellCommandFor(KOVRAN_BIN) + " msg.txt"},
                         {}, "/bin/sh");
    Recover(st, r, baseline);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FaultTest,
    ::testing::Values(
        Scenario{"refused_request", "0 -1 0", 0, "NOFILE.ZIP"},
        Scenario{"three_parts", "0 -1 0", 12000, "FOO.ZIP"},
        Scenario{"three_parts_rolled_over", "8 -1 0", 12000, "FOO.ZIP"},
        Scenario{"part_request", "0 -1 0", 12000, "FOO.ZIP", "USER1", "KOVRAN PART 2"},
        Scenario{"refused_with_report", "0 -1 0", 12000, "FOO.ZIP", "NODL"}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
      return std::string(info.param.what);
    });

}  // namespace

namespace {

// The run that brings the last part of a file of three parts: the decode,
// the move into the converted directory (on this file system or, when the
// machine has one, on the tmpfs at /dev/shm) and the sysop report; or, with
// a line missing, the metafile and the error report.
struct DecodeScenario {
  const char* what;
  bool otherFileSystem;
  bool lineMissing;
  // The message on another file system than the working directory, so that
  // it is staged by copy.
  bool messageElsewhere = false;
};

void PrintTo(const DecodeScenario& s, std::ostream* os) { *os << s.what; }

class DecodeFaultTest : public ::testing::TestWithParam<DecodeScenario> {
 protected:
  void SetUp() override {
    std::vector<std::string> config = Station::DefaultConfig();
    if (GetParam().messageElsewhere) {
      inbox_ = MakeDirOnOtherFileSystem(st_.dir());
      if (inbox_.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
      message_ = inbox_ + "/msg.txt";
    }
    if (GetParam().otherFileSystem) {
      shm_ = MakeDirOnOtherFileSystem(st_.dir());
      if (shm_.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
      config[4] = shm_ + "/";
    }
    st_.WriteConfig(config);
    data_ = TestData(12000, 5);
    parts_ = EncodeForTest(data_, "foo", "bin");
    if (GetParam().lineMissing) parts_[1].lines.erase(parts_[1].lines.begin() + 4);
    for (int i : {2, 1}) {
      Send(i);
      ASSERT_EQ(st_.Run({message_}).status, 0);
      // A message staged by copy stays where it was.
      ASSERT_EQ(
          std::filesystem::exists(message_[0] == '/' ? message_ : st_.Path(message_)),
          GetParam().messageElsewhere);
    }
    for (const std::string& name : st_.List("work"))
      staged_[name] = *st_.ReadFile("work/" + name);
  }
  void TearDown() override {
    if (!shm_.empty()) std::filesystem::remove_all(shm_);
    if (!inbox_.empty()) std::filesystem::remove_all(inbox_);
  }

  void Send(int i) {
    const std::vector<std::string> lines = CodePartMessage(parts_[i]);
    const std::string path = message_[0] == '/' ? message_ : st_.Path(message_);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << CrLf(Joined(lines));
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }
  // The parts staged, the converted directory and the mail files empty.
  void Restore() {
    st_.Remove("work");
    st_.MakeDir("work");
    for (const auto& [name, bytes] : staged_) st_.WriteFile("work/" + name, bytes);
    st_.Remove("mail");
    st_.MakeDir("mail");
    if (shm_.empty()) {
      st_.Remove("converted");
      st_.MakeDir("converted");
    } else {
      std::filesystem::remove_all(shm_);
      std::filesystem::create_directory(shm_);
    }
    Send(0);
  }
  std::optional<std::string> Converted() const {
    if (shm_.empty()) return st_.ReadFile("converted/foo.bin");
    std::ifstream in(shm_ + "/foo.bin", std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool ConvertedHoldsOnly(std::initializer_list<const char*> allowed) const {
    std::vector<std::string> names;
    if (shm_.empty()) {
      names = st_.List("converted");
    } else {
      for (const auto& e : std::filesystem::directory_iterator(shm_))
        names.push_back(e.path().filename().string());
    }
    for (const std::string& n : names) {
      bool ok = false;
      for (const char* a : allowed) ok = ok || n == a;
      if (!ok) return false;
    }
    return true;
  }
  // Whole messages only in MAIL.IN (or a lock beside it).
  bool MailIsWhole() const {
    if (st_.Exists("mail/MAIL.LCK")) return true;
    MailFile mail = st_.Mail();
    return mail.stray.empty() && mail.allCrLf;
  }

  Station st_;
  std::string shm_;
  std::string inbox_;
  std::string message_ = "msg.txt";  // relative to the station, or absolute
  std::string data_;
  std::vector<TestPart> parts_;
  std::map<std::string, std::string> staged_;
};

// After a failure or a kill, the converted directory holds nothing but the
// whole file (and perhaps the temporary copy); the parts staged before are
// still there unless the file is; a run without faults then delivers the file. The
// exceptions a Part allows: when the decode succeeded but deleting the
// parts failed, the next run decodes again and finds the file there
// already, leaving the decoded file in the working directory.
TEST_P(DecodeFaultTest, EachCallFailingOrKilled) {
  Restore();
  RunResult clean = st_.Run({message_}, {{"KOVRAN_COUNT_CALLS", "1"}});
  ASSERT_EQ(clean.status, 0) << clean.console;
  if (!GetParam().lineMissing) {
    ASSERT_TRUE(Converted() == data_);
  }
  size_t at = clean.errors.find("KOVRAN_CALLS ");
  ASSERT_NE(at, std::string::npos);
  const int calls = std::stoi(clean.errors.substr(at + 13));
  for (int n = 1; n <= calls; ++n) {
    for (const std::string error : {"ENOSPC", "EIO", "KILL"}) {
      const std::string faults = "any:" + std::to_string(n) + ":" + error;
      SCOPED_TRACE(faults);
      Restore();
      RunResult r = st_.Run({message_}, {{"KOVRAN_FAULTS", faults}});
      if (!r.signaled) {
        EXPECT_TRUE(r.status == 0 || r.status == 30 || r.status == 229 ||
                    r.status == 231 || r.status == 255)
            << r.status << r.console;
      }
      std::optional<std::string> got = Converted();
      EXPECT_TRUE(!got || *got == data_)
          << "a converted file of " << got->size() << " bytes";
      EXPECT_TRUE(ConvertedHoldsOnly({"foo.bin", "KOVCOPY.TMP"}));
      // A decode that could not finish the file (the metafile not renamed,
      // the file not moved) deletes the parts as every complete decode
      // does, and the data stays in the working directory, as the report
      // says; nothing more is to be had from a rerun.
      if (!got && !st_.Exists("work/FOO.P02")) {
        EXPECT_FALSE(st_.Exists("work/FOO.P03"));
        EXPECT_TRUE(st_.ReadFile("work/foo.bin") == data_ ||
                    st_.ReadFile("work/foo.7mf").value_or("").substr(0, data_.size()) ==
                        data_)
            << r.console;
        EXPECT_TRUE(MailIsWhole());
        continue;
      }
      if (!got) {
        EXPECT_TRUE(st_.Exists("work/FOO.P03"));
      }
      EXPECT_TRUE(MailIsWhole());
      Send(0);
      RunResult again = st_.Run({message_}, {{"KOVRAN_LOCK_WAIT", "0"}});
      EXPECT_EQ(again.status, 0) << again.console;
      EXPECT_TRUE(MailIsWhole());
      EXPECT_FALSE(st_.Exists("mail/MAIL.LCK"));
      if (GetParam().lineMissing) {
        EXPECT_TRUE(st_.Exists("work/foo.7mf")) << again.console;
      } else {
        EXPECT_TRUE(Converted() == data_) << again.console;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Decodes, DecodeFaultTest,
    ::testing::Values(DecodeScenario{"same_file_system", false, false},
                      DecodeScenario{"other_file_system", true, false},
                      DecodeScenario{"line_missing", false, true},
                      DecodeScenario{"staged_by_copy", false, false, true}),
    [](const ::testing::TestParamInfo<DecodeScenario>& info) {
      return std::string(info.param.what);
    });

}  // namespace

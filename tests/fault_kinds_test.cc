// The fault sweep and the kill points over the runs of corrections, the
// extractor and the mail queue: an error report answered with correction
// files, a correction file that completes its file or leaves lines missing,
// kovran INQUIRYFILE over the scanner's output, and KOVRANCLOCK. Each run is
// made once to count its calls of the file layer, then again with each call
// failing in turn (ENOSPC, EIO, EACCES, EXDEV for a rename) or ending the
// process, and under a file-size limit stepped upwards. After every such
// run the exit status is a documented one, the mail files hold whole
// messages only, nothing staged, pending or converted is lost or half
// written, and the same input once more without faults brings the station
// to the end state of a clean run.
//
// The exceptions, where the end state differs:
// - a correction that finished its file but could not delete the
//   correction file or report it: the rerun finds no metafile and tells the
//   sysop so instead of "Correction successful!";
// - a run that could not move the finished file into the converted
//   directory: the file stays in the working directory, as the report says
//   (a killed one never leaves it there: the rerun moves it);
// - the extractor's input taken again after its file was decoded: the parts
//   are staged once more and wait there;
// - the extractor's input taken again after a run that staged its parts but
//   could not decode them: the parts are met with "Already receive." and
//   the file is decoded when the next part of it comes by mail; when the
//   run was killed while the decoder wrote its metafile, that metafile
//   (without an index) stays in the working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codec/code_format.h"
#include "codec/code_parts_for_test.h"
#include "codec/metafile.h"
#include "common/dos_file.h"
#include "tests/mail_checks.h"
#include "tests/station.h"
#include "tests/two_stations.h"

namespace {

// The files below |dirs| of |st|, path by path; in mail/ only the mail files
// (a run killed while it takes the lock may leave the file the lock is
// written in, K<pid>.LTM, which nothing reads).
using Snapshot = std::map<std::string, std::string>;
Snapshot Take(const Station& st, const std::vector<std::string>& dirs) {
  Snapshot files;
  for (const std::string& dir : dirs) {
    const std::vector<std::string> names = dir == "mail" ? MailNames(st) : st.List(dir);
    for (const std::string& name : names) {
      if (name.back() == '/') continue;
      files[dir + "/" + name] = st.ReadFile(dir + "/" + name).value_or("");
    }
  }
  return files;
}
void Restore(const Station& st, const std::vector<std::string>& dirs,
             const Snapshot& files) {
  for (const std::string& dir : dirs) {
    st.Remove(dir);
    st.MakeDir(dir);
  }
  for (const auto& [path, bytes] : files) st.WriteFile(path, bytes);
}

class KindSweep : public ::testing::Test {
 protected:
  // What each test sets: the arguments of the run; the station as it was
  // before the run, input included; the input alone again; what a failed or
  // killed run may leave; the end state after the rerun.
  std::vector<std::string> args_ = {"msg.txt"};
  std::function<void()> restore_;
  std::function<void()> resend_ = [] {};
  std::function<void(const RunResult&)> afterFault_ = [](const RunResult&) {};
  std::function<void()> converged_;
  // The statuses of a run that meets a failing disk: 0 (the failure was
  // reported), 30 (KOVRAN.CFG or the message could not be read), 229 or 231
  // (mail files), 255 (the message not staged; KOVRANCLOCK: no move).
  std::set<int> statuses_ = {0, 30, 229, 231, 255};

  // The sweep over |st|.
  void Sweep(Station& st) {
    restore_();
    RunResult clean = st.Run(args_, {{"KOVRAN_COUNT_CALLS", "1"}});
    ASSERT_EQ(clean.status, 0) << clean.console;
    baseline_ = Messages(st);
    converged_();
    size_t at = clean.errors.find("KOVRAN_CALLS ");
    ASSERT_NE(at, std::string::npos) << clean.errors;
    const int calls = std::stoi(clean.errors.substr(at + 13));
    size_t largest = 0;
    for (const std::string& name : MailNames(st))
      largest = std::max(largest, st.ReadFile("mail/" + name)->size());
    for (int n = 1; n <= calls; ++n) {
      const std::string nth = std::to_string(n);
      for (const std::string& faults :
           {"any:" + nth + ":ENOSPC", "any:" + nth + ":EIO", "any:" + nth + ":EACCES",
            "any:" + nth + ":KILL", "rename:" + nth + ":EXDEV"}) {
        SCOPED_TRACE(faults);
        restore_();
        Recover(st, st.Run(args_, {{"KOVRAN_FAULTS", faults}}));
      }
    }
    // Real short writes: SIGXFSZ ignored, a write past the limit comes back
    // short and the next one fails.
    std::string command;
    for (const std::string& a : args_) command += " " + a;
    for (size_t blocks = 0; blocks * 512 <= largest + 512; ++blocks) {
      SCOPED_TRACE("ulimit -f " + std::to_string(blocks));
      restore_();
      Recover(st, st.Run({"-c", "ulimit -f " + std::to_string(blocks) +
                                    "; trap '' XFSZ; exec " + ShellCommandFor(KOVRAN_BIN) + command},
                         {}, "/bin/sh"));
    }
  }

  void Recover(Station& st, const RunResult& r) {
    if (!r.signaled) {
      EXPECT_TRUE(statuses_.count(r.status)) << r.status << r.console;
    }
    // A broken message is only ever there under the lock.
    if (!st.Exists("mail/MAIL.LCK")) {
      EXPECT_TRUE(OnlyWholeKnownMessages(st, baseline_)) << r.console;
    }
    afterFault_(r);
    resend_();
    RunResult again = st.Run(args_, {{"KOVRAN_LOCK_WAIT", "0"}});
    EXPECT_EQ(again.status, 0) << again.console;
    EXPECT_FALSE(st.Exists("mail/MAIL.LCK"));
    EXPECT_TRUE(OnlyWholeKnownMessages(st, baseline_)) << again.console << r.console;
    rerunConsole_ = again.console;
    converged_();
  }

  // Whether every message of the clean run is in the mail files.
  bool AllMailed(const Station& st) const {
    std::set<std::string> now = Messages(st);
    return std::includes(now.begin(), now.end(), baseline_.begin(), baseline_.end());
  }

  std::set<std::string> baseline_;
  std::string rerunConsole_;
};

TEST_F(KindSweep, MailQueueMovedUp) {
  Station st;
  const std::string first = "#\r\nSP DL1ABC < TEST1\r\nONE\r\nfirst\r\n/EX\r\n";
  const std::string second = "#\r\nSP DL2XY < TEST1\r\nTWO\r\nsecond\r\n/EX\r\n";
  const Snapshot queue = {{"mail/MAIL.000", first + first}, {"mail/MAIL.001", second}};
  args_ = {"KOVRANCLOCK"};
  statuses_ = {0, 30, 255};
  restore_ = [&] { Restore(st, {"mail"}, queue); };
  afterFault_ = [&](const RunResult& r) { EXPECT_TRUE(AllMailed(st)) << r.console; };
  converged_ = [&] {
    EXPECT_EQ(Take(st, {"mail"}),
              (Snapshot{{"mail/MAIL.IN", first + first}, {"mail/MAIL.001", second}}));
  };
  Sweep(st);
}

// A file of two parts sent from STNA to STNB, code lines lost on the way:
// STNB's working directory before the parts came, and what the road
// brought: the error report STNB mails and the correction files STNA
// answers it with.
class CorrectionSweep : public KindSweep {
 protected:
  void SetUp() override {
    data_ = TestData(kPartSize + 900, 4);
    road_.a.WriteFile("download/data.bin", data_);
    road_.a.WriteMessage("req.txt",
                         {"SP KOVRAN < SYSOP", "DATA.BIN", "KOVRAN TO SP KOVRAN @ STNB"});
    ASSERT_EQ(road_.a.Run({"req.txt"}).status, 0);
    parts_ = road_.a.Mail().messages;
    ASSERT_EQ(parts_.size(), 2u);
    road_.a.Remove("mail/MAIL.IN");
  }

  // STNB after the parts came with code lines |lost| of part 1 missing;
  // returns its working directory and sets report_ to its error report.
  Snapshot Pending(const std::set<int>& lost) {
    Station& b = road_.b;
    Restore(b, {"work", "mail", "converted"}, {});
    for (const MailMessage& part : {WithoutCodeLines(parts_[0], lost), parts_[1]}) {
      b.WriteMessage("msg.txt", Delivered(part, "STNA"));
      EXPECT_EQ(b.Run({"msg.txt"}).status, 0);
    }
    MailFile mail = b.Mail();
    EXPECT_EQ(mail.messages.size(), 1u);
    if (!mail.messages.empty()) report_ = mail.messages[0];
    Snapshot work = Take(b, {"work"});
    EXPECT_TRUE(work.count("work/data.7mf"));
    Restore(b, {"work", "mail", "converted"}, {});
    return work;
  }

  // STNA's answer to report_: the correction files.
  std::vector<MailMessage> Answer() {
    road_.a.Remove("mail");
    road_.a.MakeDir("mail");
    road_.a.WriteMessage("msg.txt", Delivered(report_, "STNB"));
    EXPECT_EQ(road_.a.Run({"msg.txt"}).status, 0);
    std::vector<MailMessage> answer = road_.a.Mail().messages;
    road_.a.Remove("mail");
    road_.a.MakeDir("mail");
    return answer;
  }

  // The missing lines of the metafile in STNB's working directory (nullopt
  // when its index cannot be read), after checking that every line it holds
  // is the original's.
  std::optional<std::set<int>> MetafileMissing() {
    std::optional<std::string> meta = road_.b.ReadFile("work/data.7mf");
    if (!meta) return std::nullopt;
    auto in =
        DosFile::Open(road_.b.Path("work/data.7mf"), OpenMode::kRead, FileKind::kBinary);
    MetaIndex index;
    if (!in || ReadMetaIndex(*in, &index) != 0) return std::nullopt;
    in->Close();
    std::set<int> missing;
    const int lines = (static_cast<int>(data_.size()) + kLineBytes - 1) / kLineBytes;
    for (int g = 0; g < lines; ++g) {
      const size_t at = static_cast<size_t>(g) * kLineBytes;
      if (index.IsMissing(g)) {
        missing.insert(g);
      } else {
        const size_t n = std::min<size_t>(kLineBytes, data_.size() - at);
        EXPECT_TRUE(meta->substr(at, n) == data_.substr(at, n)) << g;
      }
    }
    return missing;
  }

  // Whether the finished file stayed in STNB's working directory, as a
  // run that could not move it says: under its name, or as the metafile
  // cut to the file's length when even that rename failed.
  bool Finished() const {
    return road_.b.ReadFile("work/data.bin") == data_ ||
           road_.b.ReadFile("work/data.7mf") == data_;
  }

  // Whether a run cut short left the finished metafile data.7mc that the
  // next run takes up: the file with an index of no line missing, or cut to
  // the file's length already.
  bool FinishedMetafile() const {
    std::optional<std::string> finished = road_.b.ReadFile("work/data.7mc");
    if (!finished || finished->substr(0, data_.size()) != data_) return false;
    if (finished->size() == data_.size()) return true;
    auto in =
        DosFile::Open(road_.b.Path("work/data.7mc"), OpenMode::kRead, FileKind::kBinary);
    MetaIndex index;
    return in && ReadMetaIndex(*in, &index) == 0 && index.missingCount == 0;
  }

  TwoStations road_;
  std::string data_;
  std::vector<MailMessage> parts_;
  MailMessage report_;
};

TEST_F(CorrectionSweep, ErrorReportAnswered) {
  Pending({4, 30});
  Station& a = road_.a;
  const Snapshot download = Take(a, {"download"});
  restore_ = [&] {
    Restore(a, {"mail", "work"}, {});
    a.Remove("KOVWORK.ERR");
    resend_();
  };
  resend_ = [&] { a.WriteMessage("msg.txt", Delivered(report_, "STNB")); };
  afterFault_ = [&](const RunResult& r) {
    EXPECT_EQ(Take(a, {"download"}), download) << r.console;
  };
  converged_ = [&] {
    EXPECT_TRUE(AllMailed(a)) << rerunConsole_;
    EXPECT_FALSE(a.Exists("KOVWORK.ERR"));
    EXPECT_TRUE(a.List("work").empty());
  };
  Sweep(a);
}

// The correction file completes the file; or, applied to a metafile that
// misses one more line than the report asked for, it leaves that line
// missing.
TEST_F(CorrectionSweep, CorrectionApplied) {
  for (bool complete : {true, false}) {
    SCOPED_TRACE(complete ? "complete" : "partial");
    Snapshot before = Pending({4, 30});
    std::vector<MailMessage> answer = Answer();
    ASSERT_EQ(answer.size(), 1u);
    const std::set<int> asked = {4, 30};
    const std::set<int> left = complete ? std::set<int>{} : std::set<int>{70};
    if (!complete) before = Pending({4, 30, 70});
    Station& b = road_.b;
    restore_ = [&] {
      Restore(b, {"work", "mail", "converted"}, before);
      resend_();
    };
    resend_ = [&] { b.WriteMessage("msg.txt", Delivered(answer[0], "STNA")); };
    std::set<int> all = asked;
    all.insert(left.begin(), left.end());
    bool killed = false;
    afterFault_ = [&](const RunResult& r) {
      killed = r.signaled;
      std::optional<std::string> got = b.ReadFile("converted/data.bin");
      EXPECT_TRUE(!got || *got == data_) << r.console;
      for (const std::string& name : b.List("converted"))
        EXPECT_TRUE(name == "data.bin" || name == "KOVCOPY.TMP") << name;
      std::optional<std::set<int>> missing = MetafileMissing();
      // The metafile keeps its index as it was, or the new one; or the
      // file is finished (the finished metafile, converted, or left in the
      // working directory).
      if (missing) {
        EXPECT_TRUE(*missing == all || *missing == left) << r.console;
      } else {
        EXPECT_TRUE(complete && (got || Finished() || FinishedMetafile())) << r.console;
      }
    };
    converged_ = [&] {
      EXPECT_FALSE(b.Exists("work/data.7mc")) << rerunConsole_;
      if (!complete) {
        EXPECT_EQ(MetafileMissing(), left) << rerunConsole_;
        EXPECT_TRUE(AllMailed(b));
        return;
      }
      // After a kill the file always reaches the converted directory.
      if (killed || b.Exists("converted/data.bin")) {
        EXPECT_TRUE(b.ReadFile("converted/data.bin") == data_) << rerunConsole_;
        EXPECT_FALSE(b.Exists("work/data.7mf")) << rerunConsole_;
      } else {
        EXPECT_TRUE(Finished()) << rerunConsole_;
      }
    };
    Sweep(b);
  }
}

// kovran INQUIRYFILE over the scanner's output with the two parts of a file.
TEST_F(CorrectionSweep, ExtractorDecodes) {
  Station& b = road_.b;
  std::string feed;
  for (const MailMessage& part : parts_) {
    feed += "\nSB ALL @ WW < STNA\n" + part.title + "\n";
    for (const std::string& line : part.body) feed += line + "\n";
    feed += "/EX\n";
  }
  args_ = {"INQUIRYFILE", "feed.out"};
  restore_ = [&] {
    Restore(b, {"work", "mail", "converted"}, {});
    resend_();
  };
  resend_ = [&] { b.WriteFile("feed.out", CrLf(feed)); };
  afterFault_ = [&](const RunResult& r) {
    std::optional<std::string> got = b.ReadFile("converted/data.bin");
    EXPECT_TRUE(!got || *got == data_) << r.console;
  };
  converged_ = [&] {
    if (!b.Exists("converted/data.bin") && !Finished()) {
      // Parts staged before the run ended are met with "Already receive."
      // and are not decoded again: the file waits for the next part of it
      // to come by mail.
      EXPECT_TRUE(b.Exists("work/DATA.P01") && b.Exists("work/DATA.P02"))
          << rerunConsole_;
      b.WriteMessage("msg.txt", Delivered(parts_[1], "STNA"));
      EXPECT_EQ(b.Run({"msg.txt"}).status, 0);
    }
    if (b.Exists("converted/data.bin")) {
      EXPECT_TRUE(b.ReadFile("converted/data.bin") == data_) << rerunConsole_;
    } else {
      EXPECT_TRUE(Finished()) << rerunConsole_;
    }
    // The parts are either decoded or wait for the file to be taken away.
    for (const std::string& name : b.List("work")) {
      if (name == "data.7mf") {
        EXPECT_FALSE(MetafileMissing()) << "a metafile with an index";
        continue;
      }
      EXPECT_TRUE(name == "DATA.P01" || name == "DATA.P02" || name == "data.bin")
          << name << rerunConsole_;
    }
  };
  Sweep(b);
}

}  // namespace

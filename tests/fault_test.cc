// Runs of kovran in which each call of the file layer fails in turn (the
// fault sweep), or that are ended by a kill at every call of the file layer
// and in the middle of the writes of the mail file. Whatever a failure or a
// kill leaves is never a broken message that the host could import, no lock
// is left that blocks the next run, and the next run without faults brings
// the station to the end state of a clean run (whole messages may be there
// twice).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/station.h"

namespace {

struct Scenario {
  const char* what;
  const char* option7;  // mail file threshold, as in KOVRAN.CFG
  size_t fileSize;      // of download/foo.zip; 0: no such file
  std::string title;    // of the request
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.what; }

// The mail files of the station, name by name.
std::vector<std::string> MailNames(const Station& st) {
  std::vector<std::string> names;
  for (const std::string& name : st.List("mail")) {
    // Locks, and what a lock is written in before it gets its name.
    std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
    if (ext == ".LCK" || ext == ".LTM") continue;
    names.push_back(name);
  }
  return names;
}

std::set<std::string> Messages(const Station& st) {
  std::set<std::string> all;
  for (const std::string& name : MailNames(st)) {
    for (const MailMessage& m : st.Mail("mail/" + name).messages) all.insert(m.text);
  }
  return all;
}

// An error reply or a sysop report, as a failure may bring instead of the
// parts, with no other message inside it.
bool IsWholeAnswer(const MailMessage& m) {
  if (m.title != "Kovran Error." && m.title != "Kovran Report.") return false;
  for (const std::string& line : m.body) {
    if (line == "#" || line.rfind("SP ", 0) == 0) return false;
  }
  return true;
}

// Every mail file holds whole messages, of |known| or answers, only.
::testing::AssertionResult OnlyWholeKnownMessages(const Station& st,
                                                  const std::set<std::string>& known) {
  for (const std::string& name : MailNames(st)) {
    MailFile mail = st.Mail("mail/" + name);
    if (!mail.stray.empty() || !mail.allCrLf)
      return ::testing::AssertionFailure() << name << " holds a broken message";
    for (const MailMessage& m : mail.messages) {
      if (known.count(m.text) || IsWholeAnswer(m)) continue;
      return ::testing::AssertionFailure() << name << " holds a merged message:\n"
                                           << m.text;
    }
  }
  return ::testing::AssertionSuccess();
}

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
    st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", s.title, "Thanks."});
  }

  // Runs once with |faults|, then checks what the run left and runs again.
  // A run that ended by itself must end with one of the statuses of a failed
  // disk: 0 (the failure was reported), 30 (KOVRAN.CFG or the message could
  // not be read), 229 or 231 (mail files), 255 (the message not staged).
  void KillAndRecover(Station& st, const std::string& faults,
                      const std::set<std::string>& baseline, bool kill = true) {
    SCOPED_TRACE(faults);
    Prepare(st);
    RunResult killed = st.Run({"msg.txt"}, {{"KOVRAN_FAULTS", faults}});
    if (kill && !killed.signaled) return;  // the run ended before that call
    if (!kill) {
      EXPECT_TRUE(killed.status == 0 || killed.status == 30 || killed.status == 229 ||
                  killed.status == 231 || killed.status == 255)
          << killed.status << killed.console;
    }
    // A broken message is only ever there under the lock.
    if (!st.Exists("mail/MAIL.LCK")) {
      EXPECT_TRUE(OnlyWholeKnownMessages(st, baseline));
    }
    st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", GetParam().title, "Thanks."});
    RunResult again = st.Run({"msg.txt"}, {{"KOVRAN_LOCK_WAIT", "0"}});
    EXPECT_EQ(again.status, 0) << again.console;
    EXPECT_FALSE(st.Exists("mail/MAIL.LCK"));
    EXPECT_TRUE(OnlyWholeKnownMessages(st, baseline)) << again.console << killed.console;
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

INSTANTIATE_TEST_SUITE_P(
    Runs, FaultTest,
    ::testing::Values(Scenario{"refused_request", "0 -1 0", 0, "NOFILE.ZIP"},
                      Scenario{"three_parts", "0 -1 0", 12000, "FOO.ZIP"},
                      Scenario{"three_parts_rolled_over", "8 -1 0", 12000, "FOO.ZIP"}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
      return std::string(info.param.what);
    });

}  // namespace

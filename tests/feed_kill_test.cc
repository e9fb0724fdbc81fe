// kovfeed ended at every call of the file layer and in the middle of its
// writes, a run that mends what such a run left ended the same way, two runs
// of kovfeed at once, and the extractor reading the output of a run that was
// killed. Whatever happens, once kovfeed has run again without faults its
// output holds every message exactly once and whole, and KOVFEED.NBR and
// DIRMES.SYS are as after a clean run; and the extractor never stages half a
// message, so the file is rebuilt.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "tests/message_base.h"
#include "tests/process_watch.h"
#include "tests/station.h"

namespace {

// The record file kovfeed keeps beside feed.out while it appends.
constexpr const char* kRecordFile = "feed.flk";

std::string PartText(const TestPart& part) {
  std::vector<std::string> lines = {"R:240101/1200Z @:DB0ABC.#BAY.DEU.EU", ""};
  lines.insert(lines.end(), part.lines.begin(), part.lines.end());
  return MessageText(lines);
}

// The files of the station root and of the host, by name.
using Files = std::map<std::string, std::string>;

class FeedKill : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    data_ = TestData(3 * 4960 - 100, 9);
    const std::vector<TestPart> parts = EncodeForTest(data_, "foo", "zip");
    base_.Add({'B', 'F', 20, "ALL", "DL1ABC", "DB0ABC", "FOO.P01"}, PartText(parts[0]));
    base_.Add({'B', 'N', 21, "ALL", "DL2XYZ", "DB0XYZ", "Hamfest"},
              MessageText({"R:240101/1200Z @:DB0XYZ", "", "See you there."}));
    base_.Add({'P', 'F', 22, "DL3QQQ", "DL1ABC", "DB0ABC", "FOO.P02"},
              PartText(parts[1]));
    base_.Add({'B', 'N', 23, "ALL", "DL1ABC", "DB0ABC", "FOO.P03"}, PartText(parts[2]));
    base_.Write();
    start_ = Take();
    RunResult clean = Feed({{"KOVRAN_COUNT_CALLS", "1"}});
    ASSERT_EQ(clean.status, 0) << clean.console;
    size_t at = clean.errors.find("KOVRAN_CALLS ");
    ASSERT_NE(at, std::string::npos) << clean.errors;
    calls_ = std::stoi(clean.errors.substr(at + 13));
    end_ = Take();
    ASSERT_EQ(end_.count(kRecordFile), 0u);
  }

  std::vector<std::string> Args() const {
    if (GetParam()) return {"feed.out", "/k"};
    return {"feed.out"};
  }
  RunResult Feed(std::map<std::string, std::string> env = {}) const {
    for (const auto& [key, value] : base_.Env()) env.emplace(key, value);
    return st_.Run(Args(), env, KOVFEED_BIN);
  }
  RunResult Extract(const std::map<std::string, std::string>& env = {}) const {
    return st_.Run({"INQUIRYFILE", "feed.out"}, env);
  }
  static std::map<std::string, std::string> Faults(const std::string& faults) {
    return {{"KOVRAN_FAULTS", faults}};
  }

  // The plain files of the station root, DIRMES.SYS and the extractor's
  // directories.
  Files Take() const {
    Files files;
    for (const std::string& dir : {std::string("."), std::string("work"),
                                   std::string("converted"), std::string("mail")}) {
      for (const std::string& name : st_.List(dir)) {
        if (name.back() == '/') continue;
        const std::string path = dir == "." ? name : dir + "/" + name;
        files[path] = st_.ReadFile(path).value_or("");
      }
    }
    files[base_.DirmesName()] = st_.ReadFile(base_.DirmesName()).value_or("");
    return files;
  }
  void Restore(const Files& files) const {
    for (const auto& [path, bytes] : Take()) {
      if (!files.count(path)) st_.Remove(path);
    }
    for (const auto& [path, bytes] : files) st_.WriteFile(path, bytes);
  }

  // After a clean run of kovfeed: the end state of the clean run from the
  // start.
  void ExpectCleanEnd(const std::string& what) const {
    const Files now = Take();
    for (const auto& [path, bytes] : end_) {
      auto it = now.find(path);
      EXPECT_TRUE(it != now.end() && it->second == bytes) << what << ": " << path;
    }
    for (const auto& [path, bytes] : now) {
      EXPECT_TRUE(end_.count(path)) << what << ": " << path << " left behind";
    }
  }

  // The rest of the road after a run that ended early: the extractor,
  // kovfeed, the extractor. The file is rebuilt, and no extractor stages a
  // part twice unless |mayMeetStaged| (a killed extractor leaves its input to
  // be read again from its start).
  void ExpectFileRebuilt(const std::string& what, bool mayMeetStaged) const {
    for (int run = 0; run < 3; ++run) {
      RunResult r = run == 1 ? Feed() : Extract();
      EXPECT_EQ(r.status, 0) << what << r.console;
      if (run != 1 && !mayMeetStaged) {
        EXPECT_EQ(r.console.find("Already"), std::string::npos) << what << r.console;
      }
    }
    EXPECT_TRUE(st_.ReadFile("converted/foo.zip") == data_) << what;
    EXPECT_FALSE(st_.Exists("feed.out")) << what;
  }

  Station st_;
  MessageBase base_{st_};
  std::string data_;
  Files start_, end_;
  int calls_ = 0;
};

INSTANTIATE_TEST_SUITE_P(KillOption, FeedKill, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "k" : "plain"; });

// Kills at each of the |calls| calls of a run, and in the middle of one
// write: of the output, of the record beside it, of the state file and of
// the kill mark.
std::vector<std::string> Kills(int calls) {
  std::vector<std::string> faults;
  for (int n = 1; n <= calls; ++n) faults.push_back("any:" + std::to_string(n) + ":KILL");
  for (const char* name : {"feed.out", kRecordFile, "KOVFEED.TMP", "DIRMES.SYS"}) {
    for (int nth = 1; nth <= 3; ++nth) {
      for (int bytes : {1, 60, 4096}) {
        faults.push_back("write:" + std::to_string(nth) + ":KILL@" +
                         std::to_string(bytes) + ":" + name);
      }
    }
  }
  return faults;
}

TEST_P(FeedKill, KilledAtEveryCallThenRunAgain) {
  for (const std::string& fault : Kills(calls_)) {
    Restore(start_);
    RunResult r = Feed(Faults(fault));
    if (!r.signaled) continue;  // no such write
    RunResult again = Feed();
    EXPECT_EQ(again.status, 0) << fault << again.console;
    ExpectCleanEnd(fault);
  }
}

// The extractor reads the output of a killed run before kovfeed runs again.
TEST_P(FeedKill, KilledAtEveryCallThenExtracted) {
  for (const std::string& fault : Kills(calls_)) {
    Restore(start_);
    RunResult r = Feed(Faults(fault));
    if (!r.signaled) continue;
    ExpectFileRebuilt(fault, false);
  }
}

// What a run killed in the middle of its second message leaves (half a
// message in the output) is mended by the next run of kovfeed, or of the
// extractor; that run is killed at every call in turn too.
TEST_P(FeedKill, MendingRunKilledAtEveryCall) {
  Restore(start_);
  ASSERT_TRUE(Feed(Faults("write:2:KILL@60:feed.out")).signaled);
  const Files broken = Take();
  ASSERT_TRUE(broken.count(kRecordFile));
  for (bool extractor : {false, true}) {
    Restore(broken);
    RunResult clean = extractor ? Extract({{"KOVRAN_COUNT_CALLS", "1"}})
                                : Feed({{"KOVRAN_COUNT_CALLS", "1"}});
    size_t at = clean.errors.find("KOVRAN_CALLS ");
    ASSERT_NE(at, std::string::npos) << clean.errors;
    const int calls = std::stoi(clean.errors.substr(at + 13));
    for (int n = 1; n <= calls; ++n) {
      const std::string fault = "any:" + std::to_string(n) + ":KILL";
      const std::string what = (extractor ? "extractor " : "kovfeed ") + fault;
      Restore(broken);
      RunResult r = extractor ? Extract(Faults(fault)) : Feed(Faults(fault));
      EXPECT_TRUE(r.signaled) << what;
      if (extractor) {
        ExpectFileRebuilt(what, true);
        continue;
      }
      RunResult again = Feed();
      EXPECT_EQ(again.status, 0) << what << again.console;
      ExpectCleanEnd(what);
    }
  }
}

// A second run of kovfeed while the first is stopped at each call in turn:
// every message is copied once, whichever run copies it.
TEST_P(FeedKill, TwoRunsAtOnce) {
  for (int n = 1; n <= calls_; ++n) {
    const std::string fault = "any:" + std::to_string(n) + ":STOP";
    Restore(start_);
    std::atomic<bool> firstDone = false, secondDone = false;
    RunResult first, second;
    std::thread firstRun([&] {
      first = Feed(Faults(fault));
      firstDone = true;
    });
    pid_t stopped = 0;
    ASSERT_TRUE(WaitUntil([&] {
      return (stopped = StoppedProcessIn(st_.dir())) != 0 || firstDone;
    })) << fault;
    std::thread secondRun([&] {
      second = Feed();
      secondDone = true;
    });
    // The second run goes as far as it can while the first is stopped.
    EXPECT_TRUE(WaitUntil([&] {
      for (pid_t p : ProcessesIn(st_.dir())) {
        if (p != stopped && WaitsForLock(p)) return true;
      }
      return bool(secondDone);
    })) << fault;
    if (stopped != 0) kill(stopped, SIGCONT);
    firstRun.join();
    secondRun.join();
    EXPECT_EQ(first.status, 0) << fault << first.console;
    EXPECT_EQ(second.status, 0) << fault << second.console;
    ExpectCleanEnd(fault);
  }
}

}  // namespace

// Seeded random SIGKILLs from outside, at any moment of a run: during a
// request for a file of 255 parts, during a decode that completes a file
// (converted directory on this file system and, when there is one, on the
// tmpfs at /dev/shm) and during a correction that completes a file (the same
// two converted directories). After each kill the
// mail file holds whole messages (or lies under the lock), and a rerun leaves no lock and
// delivers.
//
// Runs only with KOV_KILL_SEEDS set (a comma-separated list of seeds):
//   KOV_KILL_SEEDS=1,2,3 build/tests/e2e_test --gtest_filter='RandomKill*'
// A failure names the seed and the kill time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "codec/tables.h"
#include "tests/code_part_message.h"
#include "tests/station.h"
#include "tests/two_stations.h"

namespace {

constexpr int kKillsPerSeed = 8;

std::vector<unsigned> Seeds() {
  std::vector<unsigned> seeds;
  const char* env = std::getenv("KOV_KILL_SEEDS");
  if (env == nullptr) return seeds;
  std::stringstream in(env);
  for (std::string word; std::getline(in, word, ',');) {
    if (!word.empty()) seeds.push_back(static_cast<unsigned>(std::stoul(word)));
  }
  return seeds;
}

// Runs kovran on msg.txt and kills it after |micros| microseconds; the killed
// run is reaped at once, as by a host that waits for it.
RunResult RunKilledAfter(const Station& st, long micros) {
  char delay[32];
  std::snprintf(delay, sizeof delay, "%.6f", static_cast<double>(micros) / 1e6);
  std::vector<std::string> args = {"--foreground", "-s", "KILL", delay};
  for (const std::string& word : CommandFor(KOVRAN_BIN)) args.push_back(word);
  args.push_back("msg.txt");
  return st.Run(args, {}, "/usr/bin/timeout");
}

bool WholeOrLocked(const Station& st) {
  if (st.Exists("mail/MAIL.LCK")) return true;
  MailFile mail = st.Mail();
  return mail.stray.empty() && mail.allCrLf;
}

TEST(RandomKill, FileRequestOf255Parts) {
  const std::vector<unsigned> seeds = Seeds();
  if (seeds.empty()) GTEST_SKIP() << "set KOV_KILL_SEEDS to run";
  Station st;
  st.WriteFile("download/big.zip", TestData(1264800, 9));
  auto request = [&] {
    st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "BIG.ZIP", "x"});
  };
  request();
  ASSERT_EQ(st.Run({"msg.txt"}).status, 0);
  const std::vector<MailMessage> clean = st.Mail().messages;
  ASSERT_EQ(clean.size(), 255u);
  std::set<std::string> baseline;
  for (const MailMessage& m : clean) baseline.insert(m.text);
  for (unsigned seed : seeds) {
    std::mt19937 random(seed);
    for (int k = 0; k < kKillsPerSeed; ++k) {
      const long micros = std::uniform_int_distribution<long>(0, 40000)(random);
      SCOPED_TRACE("seed " + std::to_string(seed) + ", killed after " +
                   std::to_string(micros) + " us");
      st.Remove("mail");
      st.MakeDir("mail");
      request();
      RunKilledAfter(st, micros);
      EXPECT_TRUE(WholeOrLocked(st));
      request();
      RunResult again = st.Run({"msg.txt"}, {{"KOVRAN_LOCK_WAIT", "0"}});
      EXPECT_EQ(again.status, 0) << again.console;
      EXPECT_FALSE(st.Exists("mail/MAIL.LCK"));
      MailFile mail = st.Mail();
      EXPECT_TRUE(mail.stray.empty() && mail.allCrLf);
      std::set<std::string> now;
      for (const MailMessage& m : mail.messages) {
        EXPECT_TRUE(baseline.count(m.text)) << "a merged message";
        now.insert(m.text);
      }
      EXPECT_EQ(now.size(), baseline.size());
    }
  }
}

class RandomKillDecode : public ::testing::TestWithParam<bool> {};

TEST_P(RandomKillDecode, CompletingDecode) {
  const std::vector<unsigned> seeds = Seeds();
  if (seeds.empty()) GTEST_SKIP() << "set KOV_KILL_SEEDS to run";
  Station st;
  std::string shm;
  if (GetParam()) {
    shm = MakeDirOnOtherFileSystem(st.dir());
    if (shm.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
    auto config = Station::DefaultConfig();
    config[4] = shm + "/";
    st.WriteConfig(config);
  }
  const std::string data = TestData(30 * 4960, 4);
  const auto parts = EncodeForTest(data, "foo", "bin");
  auto send = [&](size_t i) { st.WriteMessage("msg.txt", CodePartMessage(parts[i])); };
  for (size_t i = parts.size() - 1; i >= 1; --i) {
    send(i);
    ASSERT_EQ(st.Run({"msg.txt"}).status, 0);
  }
  std::map<std::string, std::string> staged;
  for (const std::string& name : st.List("work"))
    staged[name] = *st.ReadFile("work/" + name);
  const std::string converted = shm.empty() ? st.Path("converted") : shm;
  auto convertedFile = [&]() -> std::optional<std::string> {
    std::ifstream in(converted + "/foo.bin", std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (unsigned seed : seeds) {
    std::mt19937 random(seed);
    for (int k = 0; k < kKillsPerSeed; ++k) {
      const long micros = std::uniform_int_distribution<long>(0, 30000)(random);
      SCOPED_TRACE("seed " + std::to_string(seed) + ", killed after " +
                   std::to_string(micros) + " us");
      st.Remove("work");
      st.MakeDir("work");
      for (const auto& [name, bytes] : staged) st.WriteFile("work/" + name, bytes);
      st.Remove("mail");
      st.MakeDir("mail");
      std::filesystem::remove_all(converted);
      std::filesystem::create_directory(converted);
      send(0);
      RunKilledAfter(st, micros);
      std::optional<std::string> got = convertedFile();
      EXPECT_TRUE(!got || *got == data)
          << "a converted file of " << got->size() << " bytes";
      EXPECT_TRUE(WholeOrLocked(st));
      send(0);
      RunResult again = st.Run({"msg.txt"}, {{"KOVRAN_LOCK_WAIT", "0"}});
      EXPECT_EQ(again.status, 0) << again.console;
      EXPECT_FALSE(st.Exists("mail/MAIL.LCK"));
      EXPECT_TRUE(convertedFile() == data) << again.console;
    }
  }
  if (!shm.empty()) std::filesystem::remove_all(shm);
}

// A correction file that completes a file of 30 parts, one line of each part
// lost on the way (converted directory on this file system and, when there
// is one, on the tmpfs at /dev/shm): after a kill, the converted file is
// whole or not there, and the correction delivered again finishes the file
// into the converted directory.
class RandomKillCorrection : public ::testing::TestWithParam<bool> {};

TEST_P(RandomKillCorrection, CompletingCorrection) {
  const std::vector<unsigned> seeds = Seeds();
  if (seeds.empty()) GTEST_SKIP() << "set KOV_KILL_SEEDS to run";
  TwoStations road;
  const std::string shm = GetParam() ? ConvertedOnOtherFileSystem(road) : "";
  if (GetParam() && shm.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
  const std::string converted = shm.empty() ? road.b.Path("converted") : shm;
  auto convertedFile = [&] { return ReadPath(converted + "/data.bin"); };
  const std::string data = TestData(30 * 4960, 6);
  const PendingFile sent = SendWithLinesLost(road, data, std::vector<std::set<int>>(30, {5}));
  ASSERT_EQ(sent.answer.size(), 1u);
  Station& b = road.b;
  auto send = [&] { b.WriteMessage("msg.txt", Delivered(sent.answer[0], "STNA")); };
  for (unsigned seed : seeds) {
    std::mt19937 random(seed);
    for (int k = 0; k < kKillsPerSeed; ++k) {
      const long micros = std::uniform_int_distribution<long>(0, 12000)(random);
      SCOPED_TRACE("seed " + std::to_string(seed) + ", killed after " +
                   std::to_string(micros) + " us");
      ReceiveCorrection(road, sent, converted);
      RunKilledAfter(b, micros);
      std::optional<std::string> got = convertedFile();
      EXPECT_TRUE(!got || *got == data)
          << "a converted file of " << got->size() << " bytes";
      EXPECT_TRUE(WholeOrLocked(b));
      send();
      RunResult again = b.Run({"msg.txt"}, {{"KOVRAN_LOCK_WAIT", "0"}});
      EXPECT_EQ(again.status, 0) << again.console;
      EXPECT_FALSE(b.Exists("mail/MAIL.LCK"));
      EXPECT_TRUE(WholeOrLocked(b));
      EXPECT_TRUE(convertedFile() == data) << again.console;
      EXPECT_FALSE(b.Exists("work/data.7mc")) << again.console;
    }
  }
  if (!shm.empty()) std::filesystem::remove_all(shm);
}

std::string FileSystemName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "other_file_system" : "same_file_system";
}

INSTANTIATE_TEST_SUITE_P(ConvertedDirectory, RandomKillDecode,
                         ::testing::Values(false, true), FileSystemName);
INSTANTIATE_TEST_SUITE_P(ConvertedDirectory, RandomKillCorrection,
                         ::testing::Values(false, true), FileSystemName);

}  // namespace

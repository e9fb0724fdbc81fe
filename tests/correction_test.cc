// The road of a file between two servers, end to end: the parts travel from
// one station to the other through a channel that drops and damages code
// lines, the receiver asks for the missing lines with an error report, the
// sender answers with correction files, and the receiver completes the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>

#include "codec/code_format.h"
#include "codec/code_parts_for_test.h"
#include "codec/metafile.h"
#include "codec/rebuild_reference.h"
#include "codec/tables.h"
#include "common/dos_file.h"
#include "tests/station.h"
#include "tests/two_stations.h"

namespace {

const std::vector<std::string> kRequest = {"SP KOVRAN < SYSOP", "DATA.BIN",
                                           "KOVRAN TO SP KOVRAN @ STNB"};

class CorrectionRoadTest : public ::testing::Test {
 protected:

  // STNA's sysop sends data.bin to the server of STNB.
  void Send(const std::string& data) {
    data_ = data;
    road_.a.WriteFile("download/data.bin", data);
    road_.a.WriteMessage("req.txt", kRequest);
    RunResult r = road_.a.Run({"req.txt"});
    ASSERT_EQ(r.status, 0) << r.console;
  }

  // Hands the mail back and forth until neither station has any for the
  // other; returns what stayed local at STNB.
  std::vector<MailMessage> Travel(Channel* parts, Channel* corrections = nullptr) {
    std::vector<MailMessage> local;
    Channel* first = parts;
    for (int round = 0; round < 4; ++round) {
      road_.Deliver(road_.a, road_.b, round == 0 ? first : corrections);
      std::vector<MailMessage> stayed = road_.Deliver(road_.b, road_.a);
      local.insert(local.end(), stayed.begin(), stayed.end());
      if (!road_.a.Exists("mail/MAIL.IN")) break;
    }
    return local;
  }

  void ExpectNothingLeft() {
    EXPECT_TRUE(road_.b.List("work").empty())
        << ::testing::PrintToString(road_.b.List("work"));
    EXPECT_TRUE(road_.a.List("work").empty());
    EXPECT_FALSE(road_.a.Exists("KOVWORK.ERR"));
    EXPECT_FALSE(road_.a.Exists("mail/MAIL.IN"));
  }

  TwoStations road_;
  std::string data_;
};

TEST_F(CorrectionRoadTest, MissingLinesAreCorrectedByTheSendingServer) {
  Send(TestData(3 * kPartSize + 700));
  // Lines 4 and 79 of part 1, everything but the first line of part 4.
  MailFile sent = road_.a.Mail();
  road_.a.Remove("mail/MAIL.IN");
  for (MailMessage& m : sent.messages) {
    auto keep = [&](const std::string& line, int code) {
      if (m.title == "DATA.P01 <+KOVRAN") return code != 4 && code != 79;
      if (m.title == "DATA.P04 <+KOVRAN") return code == 0;
      return true;
    };
    std::vector<std::string> body;
    int code = 0;
    for (const std::string& line : m.body) {
      if (IsCodeLine(line) && !keep(line, code++)) continue;
      body.push_back(line);
    }
    m.body = body;
  }
  std::string mail;
  for (const MailMessage& m : sent.messages) {
    mail += m.text.substr(0, m.text.find(m.title)) + m.title + "\n";
    for (const std::string& line : m.body) mail += line + "\n";
    mail += "/EX\n";
  }
  road_.a.WriteFile("mail/MAIL.IN", CrLf(mail));

  road_.Deliver(road_.a, road_.b);
  EXPECT_TRUE(road_.b.Exists("work/data.7mf"));
  MailFile asked = road_.b.Mail();
  ASSERT_EQ(asked.messages.size(), 1u);
  EXPECT_EQ(asked.messages[0].sendLine, "SP KOVRAN @ STNA < STNB");
  EXPECT_EQ(asked.messages[0].title, "DATA.ERR <+KOVRAN");

  EXPECT_TRUE(road_.Deliver(road_.b, road_.a).empty());
  MailFile answer = road_.a.Mail();
  ASSERT_EQ(answer.messages.size(), 1u);
  EXPECT_EQ(answer.messages[0].sendLine, "SP KOVRAN @ STNB < STNA");
  EXPECT_EQ(answer.messages[0].title, "DATA.COR <+KOVRAN");
  EXPECT_EQ(answer.messages[0].body[1], " go_text. DATA.COR");
  EXPECT_TRUE(
      answer.messages[0].body[2].starts_with("7PLUS correction: DATA.BIN 15580 050 ["));
  EXPECT_NE(road_.runs.back().console.find(
                "\nCreating correction file....Compiling: 'data.cor'\r"),
            std::string::npos);

  EXPECT_TRUE(road_.Deliver(road_.a, road_.b).empty());
  EXPECT_EQ(road_.b.ReadFile("converted/data.bin"), data_);
  std::vector<MailMessage> local = road_.Deliver(road_.b, road_.a);
  ASSERT_EQ(local.size(), 1u) << local[0].text << local[1].text;
  EXPECT_EQ(local[0].text,
            "#\nSP SYSOP < Kovran\nKovran Report.\n\nCorrection successful! "
            "'data.bin', 15580 bytes.\n/EX\n");
  ExpectNothingLeft();
}

TEST_F(CorrectionRoadTest, ManyMissingLinesTravelInContinuations) {
  Send(TestData(4 * kPartSize));
  Channel drop(11, 0.6, 0), clean(1, 0, 0);
  std::vector<MailMessage> local = Travel(&drop, &clean);
  EXPECT_EQ(road_.b.ReadFile("converted/data.bin"), data_);
  ASSERT_FALSE(local.empty());
  EXPECT_NE(local.back().text.find("Correction successful! 'data.bin', 19840 bytes."),
            std::string::npos);
  int continuations = 0;
  for (const auto& [title, body] : clean.passed)
    continuations += title.starts_with("data.c");
  EXPECT_GE(continuations, 1);
  ExpectNothingLeft();
}

// The original is found by size and time stamp: a file of the name with
// another stamp is not it.
TEST_F(CorrectionRoadTest, ErrorReportForAnOriginalThatChanged) {
  Send(TestData(2 * kPartSize));
  Channel drop(3, 0.2, 0);
  road_.Deliver(road_.a, road_.b, &drop);
  road_.a.SetAge("download/data.bin", 3600);
  EXPECT_TRUE(road_.Deliver(road_.b, road_.a).empty());
  MailFile reply = road_.a.Mail();
  ASSERT_EQ(reply.messages.size(), 1u);
  EXPECT_EQ(reply.messages[0].sendLine, "SP STNB @ STNB < STNA");
  EXPECT_EQ(reply.messages[0].title, "Kovran Error.");
  EXPECT_NE(reply.messages[0].text.find("Result : File not found, or unable to open.\n"),
            std::string::npos);
  EXPECT_FALSE(road_.a.Exists("KOVWORK.ERR"));
  EXPECT_TRUE(road_.b.Exists("work/data.7mf"));
}

TEST_F(CorrectionRoadTest, DroppedPartLeavesTheFileWaiting) {
  Send(TestData(3 * kPartSize));
  MailFile sent = road_.a.Mail();
  std::string mail;
  for (const MailMessage& m : sent.messages)
    if (m.title != "DATA.P02 <+KOVRAN") mail += m.text;
  road_.a.WriteFile("mail/MAIL.IN", CrLf(mail));
  road_.Deliver(road_.a, road_.b);
  EXPECT_FALSE(road_.b.Exists("mail/MAIL.IN"));
  EXPECT_EQ(road_.b.List("work"), (std::vector<std::string>{"DATA.P01", "DATA.P03"}));
}

// What the decoder makes of the lines of one part as they arrived: whether
// it writes a wrong byte into the metafile. Lines it leaves out are asked
// for and come back right.
bool WritesWrongBytes(const std::string& data, const std::vector<std::string>& body) {
  int part = 0, count = 0;
  size_t h = 0;
  while (h < body.size() && !body[h].starts_with(" go_7+.")) ++h;
  if (h == body.size() ||
      std::sscanf(body[h].c_str(), " go_7+. %d of %d", &part, &count) != 2)
    return true;
  const int64_t size = static_cast<int64_t>(data.size());
  const int64_t totalLines = (size + kLineBytes - 1) / kLineBytes;
  const int lastIndex =
      part < count
          ? kLinesPerPart - 1
          : static_cast<int>(totalLines - int64_t(count - 1) * kLinesPerPart - 1);
  int prev = -1;
  for (size_t i = h + 1; i < body.size() && !body[i].starts_with(" stop_7+"); ++i) {
    char buf[kLineBufSize] = {};
    std::string line = body[i] + "\n";
    std::memcpy(buf, line.data(), std::min(line.size(), sizeof buf - 1));
    const int len = static_cast<int>(line.size());
    LineTag tag = ReadLineTag(buf);
    const bool tagOk = TagCrc(buf) == tag.crc;
    int number = tag.line;
    if (!tagOk || LineCheckValue(buf) != ReadLineCheck(buf)) {
      if (prev + 1 == lastIndex) continue;
      if (RebuildLineReference(buf, len, RebuildMode::kCodeLine) == 1) {
        number = ReadLineTag(buf).line;
      } else if (!tagOk) {
        continue;
      }
    }
    if (number > lastIndex || number <= prev) continue;
    uint8_t bytes[kLineBytes];
    DecodeCodeLine(buf, bytes);
    const int64_t at = (int64_t(part - 1) * kLinesPerPart + number) * kLineBytes;
    const int64_t n = std::min<int64_t>(kLineBytes, size - at);
    if (std::memcmp(bytes, data.data() + at, static_cast<size_t>(n)) != 0) return true;
    prev = number;
  }
  return false;
}

// The loop converges: after one correction round the receiver has the file
// byte for byte, exactly when the decoder wrote no wrong byte.
void RunConvergence(uint32_t seed, int64_t size) {
  SCOPED_TRACE("seed " + std::to_string(seed) + ", size " + std::to_string(size));
  TwoStations road;
  const std::string data = TestData(static_cast<size_t>(size), seed);
  road.a.WriteFile("download/data.bin", data);
  road.a.WriteMessage("req.txt", kRequest);
  ASSERT_EQ(road.a.Run({"req.txt"}).status, 0);
  std::mt19937 rng(seed);
  const double drop = std::uniform_real_distribution<double>(0.0, 0.05)(rng);
  Channel noisy(seed, drop, 0.05);
  road.Deliver(road.a, road.b, &noisy);
  bool wrong = false;
  for (const auto& [title, body] : noisy.passed)
    wrong = wrong || WritesWrongBytes(data, body);
  for (int round = 0; round < 3 && road.b.Exists("mail/MAIL.IN"); ++round) {
    road.Deliver(road.b, road.a);
    road.Deliver(road.a, road.b);
  }
  road.Deliver(road.b, road.a);
  const bool same = road.b.ReadFile("converted/data.bin") == data;
  EXPECT_TRUE(road.b.Exists("converted/data.bin"));
  EXPECT_EQ(same, !wrong) << noisy.record.size() << " damages";
  EXPECT_TRUE(road.b.List("work").empty())
      << ::testing::PrintToString(road.b.List("work"));
  EXPECT_TRUE(road.a.List("work").empty());
  EXPECT_FALSE(road.a.Exists("KOVWORK.ERR"));
  for (const RunResult& r : road.runs) EXPECT_EQ(r.status, 0);
}

// A few seeds with file sizes spread over the whole range, and the largest
// file; KOVRAN_CONVERGENCE_SEEDS=n runs n more seeds.
TEST(CorrectionConvergence, ReceiverEndsWithTheFile) {
  RunConvergence(1, 255 * kPartSize);
  RunConvergence(2, 1);
  int extra = 2;
  if (const char* env = std::getenv("KOVRAN_CONVERGENCE_SEEDS")) extra = std::atoi(env);
  for (int i = 0; i < extra; ++i) {
    const uint32_t seed = 100 + static_cast<uint32_t>(i);
    std::mt19937 rng(seed);
    const double exponent =
        std::uniform_real_distribution<double>(0, std::log(255.0 * kPartSize))(rng);
    RunConvergence(seed, std::max<int64_t>(1, static_cast<int64_t>(std::exp(exponent))));
  }
}

}  // namespace

namespace {

// Correction files damaged on the way are refused by their seal; whatever
// was applied before, every line that the index does not list holds the
// right bytes.
TEST_F(CorrectionRoadTest, DamagedCorrectionsKeepTheMetafileConsistent) {
  for (uint32_t seed : {5u, 6u, 7u}) {
    SCOPED_TRACE(seed);
    TwoStations road;
    const std::string data = TestData(6 * kPartSize + 11, seed);
    road.a.WriteFile("download/data.bin", data);
    road.a.WriteMessage("req.txt", kRequest);
    ASSERT_EQ(road.a.Run({"req.txt"}).status, 0);
    Channel parts(seed, 0.5, 0), corrections(seed, 0.002, 0.003, true);
    road.Deliver(road.a, road.b, &parts);
    road.Deliver(road.b, road.a);
    std::vector<MailMessage> replies = road.Deliver(road.a, road.b, &corrections);
    std::vector<MailMessage> local = road.Deliver(road.b, road.a);
    bool refused = false;
    for (const MailMessage& m : local)
      refused = refused || m.text.find("Invalid error report / correction file.") !=
                               std::string::npos;
    const bool damaged = !corrections.record.empty();
    EXPECT_EQ(refused, damaged);
    if (!road.b.Exists("work/data.7mf")) {
      EXPECT_FALSE(damaged);
      EXPECT_EQ(road.b.ReadFile("converted/data.bin"), data);
      continue;
    }
    auto meta =
        DosFile::Open(road.b.Path("work/data.7mf"), OpenMode::kRead, FileKind::kBinary);
    ASSERT_TRUE(meta);
    MetaIndex index;
    ASSERT_EQ(ReadMetaIndex(*meta, &index), 0);
    meta->Close();
    const std::string bytes = *road.b.ReadFile("work/data.7mf");
    for (int32_t g = 0; int64_t(g) * kLineBytes < int64_t(data.size()); ++g) {
      if (index.IsMissing(g)) continue;
      const size_t at = size_t(g) * kLineBytes;
      const size_t n = std::min<size_t>(kLineBytes, data.size() - at);
      EXPECT_EQ(bytes.substr(at, n), data.substr(at, n)) << "line " << g;
    }
    EXPECT_FALSE(road.b.Exists("converted/data.bin"));
  }
}

}  // namespace

namespace {

// A correction file that completes a file of two parts, the run killed at
// every call of the file layer in turn, with the converted directory on this
// file system or (when the machine has one) on the tmpfs at /dev/shm. After
// the kill the converted directory holds the whole file or nothing of it;
// the same correction file delivered again finishes the file into the
// converted directory, byte for byte, leaves nothing in the working
// directory and reports "Correction successful!" to the sysop. When the
// killed run had moved the file already and deleted what it had moved, the
// rerun finds no metafile and says so; the parts it had not deleted yet
// stay.
class CorrectionKilledTest : public ::testing::TestWithParam<bool> {};

TEST_P(CorrectionKilledTest, AppliedAgainAfterAKillAtEveryCall) {
  TwoStations road;
  const std::string shm = GetParam() ? ConvertedOnOtherFileSystem(road) : "";
  if (GetParam() && shm.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
  const std::string converted = shm.empty() ? road.b.Path("converted") : shm;
  auto convertedFile = [&] { return ReadPath(converted + "/data.bin"); };
  const std::string data = TestData(kPartSize + 900, 8);
  const PendingFile sent = SendWithLinesLost(road, data, {{4, 30}});
  ASSERT_EQ(sent.answer.size(), 1u);
  const std::vector<MailMessage>& answer = sent.answer;
  Station& b = road.b;
  auto restore = [&] { ReceiveCorrection(road, sent, converted); };
  const std::string success = "#\nSP SYSOP < Kovran\nKovran Report.\n\nCorrection "
                              "successful! 'data.bin', " +
                              std::to_string(data.size()) + " bytes.\n/EX\n";
  restore();
  RunResult clean = b.Run({"msg.txt"}, {{"KOVRAN_COUNT_CALLS", "1"}});
  ASSERT_EQ(clean.status, 0) << clean.console;
  ASSERT_TRUE(convertedFile() == data);
  ASSERT_EQ(b.Mail().messages.size(), 1u);
  ASSERT_EQ(b.Mail().messages[0].text, success);
  const size_t at = clean.errors.find("KOVRAN_CALLS ");
  ASSERT_NE(at, std::string::npos);
  const int calls = std::stoi(clean.errors.substr(at + 13));
  for (int n = 1; n <= calls; ++n) {
    const std::string faults = "any:" + std::to_string(n) + ":KILL";
    SCOPED_TRACE(faults);
    restore();
    RunResult killed = b.Run({"msg.txt"}, {{"KOVRAN_FAULTS", faults}});
    ASSERT_TRUE(killed.signaled) << killed.console;
    const std::optional<std::string> got = convertedFile();
    EXPECT_TRUE(!got || *got == data) << "a converted file of " << got->size() << " bytes";
    b.Remove("mail");
    b.MakeDir("mail");
    b.WriteMessage("msg.txt", Delivered(answer[0], "STNA"));
    RunResult again = b.Run({"msg.txt"}, {{"KOVRAN_LOCK_WAIT", "0"}});
    EXPECT_EQ(again.status, 0) << again.console;
    EXPECT_TRUE(convertedFile() == data) << again.console;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(converted))
      left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"data.bin"});
    const std::vector<MailMessage> told = b.Mail().messages;
    ASSERT_EQ(told.size(), 1u) << again.console;
    if (got && told[0].text != success) {
      EXPECT_NE(told[0].text.find("Unable to open metafile."), std::string::npos)
          << told[0].text;
      for (const std::string& name : b.List("work"))
        EXPECT_TRUE(name.starts_with("DATA.")) << name;
    } else {
      EXPECT_EQ(told[0].text, success) << again.console;
      EXPECT_TRUE(b.List("work").empty()) << ::testing::PrintToString(b.List("work"));
    }
  }
  if (!shm.empty()) std::filesystem::remove_all(shm);
}

INSTANTIATE_TEST_SUITE_P(ConvertedDirectory, CorrectionKilledTest,
                         ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "other_file_system"
                                                         : "same_file_system");
                         });

}  // namespace

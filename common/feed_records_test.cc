#include "common/feed_records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"

namespace {

class FeedRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("KOVRAN_EOL"); }
  bool Exists(std::string_view name) const {
    struct stat st;
    return stat(tmp_.Path(name).c_str(), &st) == 0;
  }
  TempDirForTest tmp_;
};

TEST_F(FeedRecordsTest, LinesAndWhatIsNoRecord) {
  EXPECT_EQ(FeedRecordLine({10, 250, 1000042}), "10 250 1000042\r\n");
  const std::string text =
      "0 100 7\r\n100 250 -3\n"  // CR LF or LF, a negative message number
      "250 300 9\r\n"
      "300 20 10\r\n"  // shorter after than before: no record, nor what follows
      "300 400 11\r\n";
  const std::vector<FeedRecord> records = ParseFeedRecords(text);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].before, 100);
  EXPECT_EQ(records[1].after, 250);
  EXPECT_EQ(records[1].number, -3);
  // A last line without its line end was cut short while it was written.
  EXPECT_EQ(ParseFeedRecords("0 100 7\r\n100 250 8").size(), 1u);
  for (const char* bad :
       {"x 1 2\n", "1  2 3\n", "1 2\n", "1 2 3 4\n", "-1 2 3\n", " 1 2 3\n"})
    EXPECT_TRUE(ParseFeedRecords(bad).empty()) << bad;
  // An output past 4 GiB: lengths beyond 32 bits are read whole.
  const std::vector<FeedRecord> big =
      ParseFeedRecords("4294967296 4294967396 2147483647\r\n");
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].before, int64_t(1) << 32);
  EXPECT_EQ(big[0].after, (int64_t(1) << 32) + 100);
  EXPECT_EQ(big[0].number, INT32_MAX);
  EXPECT_EQ(FeedRecordLine(big[0]), "4294967296 4294967396 2147483647\r\n");
}

// A sparse output past 2 GiB and past 4 GiB: its length is measured and cut
// back in 64 bits (where a 32-bit length would see a few bytes, or a
// negative count).
TEST_F(FeedRecordsTest, SettleAnOutputPastFourGigabytes) {
  for (const int64_t before : {(int64_t(1) << 31) - 5, (int64_t(1) << 32) + 7}) {
    SCOPED_TRACE(before);
    const int64_t after = before + 13;
    const std::string records = std::to_string(before) + " " + std::to_string(after) + " 9\r\n";
    // Whole: the output is as long as the record says.
    std::remove(tmp_.Path("feed.out").c_str());
    tmp_.Put("feed.flk", records);
    tmp_.Put("feed.out", "");
    ASSERT_EQ(truncate(tmp_.Path("feed.out").c_str(), after), 0);
    FeedRecordsSettled settled = SettleFeedRecords(tmp_.Path("feed.out"));
    EXPECT_TRUE(settled.ok);
    EXPECT_EQ(settled.lastWhole, 9);
    EXPECT_EQ(DosFileLength(tmp_.Path("feed.out")), after);
    // Half: cut back to where the message began.
    tmp_.Put("feed.flk", records);
    ASSERT_EQ(truncate(tmp_.Path("feed.out").c_str(), after - 1), 0);
    settled = SettleFeedRecords(tmp_.Path("feed.out"));
    EXPECT_TRUE(settled.ok);
    EXPECT_FALSE(settled.lastWhole);
    EXPECT_EQ(DosFileLength(tmp_.Path("feed.out")), before);
    std::remove(tmp_.Path("feed.out").c_str());
  }
}

// What the holder of the output's lock makes of a record file: the output
// cut back where its last message is not there whole, the record file
// rewritten as the one line of the last message there whole, or removed.
TEST_F(FeedRecordsTest, SettleCutsTheHalfMessageAndKeepsTheNumber) {
  const std::string two = "\r\nSB A\r\n/EX\r\n\r\nSB B\r\n/EX\r\n";  // 13 bytes each
  const struct {
    const char* what;
    std::string records;
    std::optional<std::string> output;  // none: missing
    std::optional<int64_t> lastWhole;
    std::string outputAfter;
    std::optional<std::string> recordsAfter;  // none: removed
  } cases[] = {
      {"last message whole", "0 13 5\r\n13 26 6\r\n", two, 6, two, "0 0 6\r\n"},
      {"last message half", "0 13 5\r\n13 26 6\r\n", two.substr(0, 20), 5,
       two.substr(0, 13), "0 0 5\r\n"},
      {"last message not begun", "0 13 5\r\n13 26 6\r\n", two.substr(0, 13), 5,
       two.substr(0, 13), "0 0 5\r\n"},
      {"only message half", "0 13 5\r\n", two.substr(0, 4), std::nullopt, "",
       std::nullopt},
      {"record cut short", "0 13 5\r\n13 2", two.substr(0, 13), 5, two.substr(0, 13),
       "0 0 5\r\n"},
      {"settled before, output taken by the extractor", "0 0 5\r\n", std::nullopt, 5, "",
       "0 0 5\r\n"},
      {"settled before, then more appended", "0 0 5\r\n0 13 6\r\n", two.substr(0, 9), 5,
       "", "0 0 5\r\n"},
      {"no record at all", "", two, std::nullopt, two, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(tmp_.Path("feed.out").c_str());
    if (c.output) tmp_.Put("feed.out", *c.output);
    tmp_.Put("feed.flk", c.records);
    FeedRecordsSettled settled = SettleFeedRecords(tmp_.Path("feed.out"));
    EXPECT_TRUE(settled.ok);
    EXPECT_EQ(settled.lastWhole, c.lastWhole);
    if (c.output) {
      EXPECT_EQ(tmp_.Get("feed.out"), c.outputAfter);
    }
    EXPECT_EQ(Exists("feed.flk"), c.recordsAfter.has_value());
    if (c.recordsAfter) {
      EXPECT_EQ(tmp_.Get("feed.flk"), *c.recordsAfter);
    }
    EXPECT_FALSE(Exists("feed.ftm"));
  }
}

TEST_F(FeedRecordsTest, NoRecordFileIsNothingToDo) {
  FeedRecordsSettled settled = SettleFeedRecords(tmp_.Path("feed.out"));
  EXPECT_TRUE(settled.ok);
  EXPECT_FALSE(settled.lastWhole);
  EXPECT_TRUE(DropFeedRecords(tmp_.Path("feed.out")));
}

// A settle that cannot finish says so and leaves what it could not do for
// the next one: the record file stays as it was.
TEST_F(FeedRecordsTest, SettleOnAFailingDisk) {
  const std::string records = "0 13 5\r\n13 26 6\r\n";
  const std::string half = "\r\nSB A\r\n/EX\r\n\r\nSB";
  const struct {
    FileOp op;
    const char* name;
  } cases[] = {
      {FileOp::kRead, "feed.flk"},     {FileOp::kLength, "feed.out"},
      {FileOp::kTruncate, "feed.out"}, {FileOp::kWrite, "feed.ftm"},
      {FileOp::kRename, "feed.ftm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tmp_.Put("feed.out", half);
    tmp_.Put("feed.flk", records);
    InjectFault(c.op, 1, EIO, c.name);
    EXPECT_FALSE(SettleFeedRecords(tmp_.Path("feed.out")).ok);
    ClearFaults();
    EXPECT_EQ(tmp_.Get("feed.flk"), records);
    EXPECT_FALSE(Exists("feed.ftm"));
    FeedRecordsSettled again = SettleFeedRecords(tmp_.Path("feed.out"));
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.lastWhole, 5);
    EXPECT_EQ(tmp_.Get("feed.out"), half.substr(0, 13));
  }
}

}  // namespace

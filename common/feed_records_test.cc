#include "common/feed_records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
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

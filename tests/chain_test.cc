// The whole road of a file that travels in bulletins: a message base of the
// host with 7PLUS parts among ordinary messages, kovfeed collecting them,
// kovran INQUIRYFILE rebuilding the file into the converted directory; and a
// second run of both that finds nothing new. For both record layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "codec/tables.h"
#include "tests/message_base.h"
#include "tests/station.h"

namespace {

std::string PartFile(const TestPart& part, const std::vector<std::string>& before = {}) {
  std::vector<std::string> lines = before;
  lines.insert(lines.end(), part.lines.begin(), part.lines.end());
  return MessageText(lines);
}

class Chain : public ::testing::TestWithParam<int> {
 protected:

  RunResult Feed(const MessageBase& base) const {
    return st_.Run({"feed.out", "/k"}, base.Env(), KOVFEED_BIN);
  }
  RunResult Extract() const { return st_.Run({"INQUIRYFILE", "feed.out"}); }

  Station st_;
};

INSTANTIATE_TEST_SUITE_P(Records, Chain, ::testing::Values(kRecord194, kRecord222),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_P(Chain, MessageBaseToConvertedFile) {
  const std::string data = TestData(8000, 11);
  const std::vector<TestPart> parts = EncodeForTest(data, "tool", "zip");
  ASSERT_EQ(parts.size(), 2u);
  const std::string single = TestData(500, 12);
  const std::vector<TestPart> one = EncodeForTest(single, "note", "txt");

  MessageBase base(st_, GetParam());
  base.Add({'B', 'N', 1000041, "ALL", "DL2XYZ", "DB0XYZ", "Hamfest on Sunday"},
           MessageText({"R:240101/1200Z @:DB0XYZ", "", "See you there."}));
  base.Add({'B', 'F', 1000042, "ALL", "DL1ABC", "DB0ABC.#BAY.DEU.EU", "My tool (2/2)"},
           PartFile(parts[1], {"R:240101/1200Z @:DB0ABC", "", "Second half:"}));
  base.Add({'A', 'N', 1000043, "SYSOP", "DL1ABC", "", "ack"}, PartFile(one[0]));
  base.Add({'P', 'N', 1000044, "DL3QQQ", "DL1ABC", "DB0ABC", "note.txt"},
           PartFile(one[0]));
  base.Add({'T', 'N', 1000045, "DL1ABC", "DL2XYZ", "", "via the net"});
  // A part that this server sent itself comes back through the base, and so
  // does a copy of a part: neither is taken again.
  base.Add({'P', 'N', 1000046, "DL1ABC", "TEST1", "DB0ABC", "TOOL.P01 <+KOVRAN"},
           PartFile(parts[0]));
  base.Add({'B', 'N', 1000047, "ALL", "DL1ABC", "DB0ABC", "CP DL2XYZ: TOOL.P01"},
           PartFile(parts[0]));
  base.Add({'B', 'N', 1000048, "ALL", "DL1ABC", "DB0ABC", "My tool (1/2)"},
           PartFile(parts[0], {"First half:"}));
  base.Write();

  RunResult feed = Feed(base);
  ASSERT_EQ(feed.status, 0) << feed.console;
  ASSERT_TRUE(st_.Exists("feed.out"));
  RunResult r = Extract();
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_NE(r.console.find("\nNOTE.TXT -> .7PL Copying...."), std::string::npos)
      << r.console;
  EXPECT_NE(r.console.find("\nTOOL.ZIP -> .P02 Copying...."), std::string::npos);
  EXPECT_NE(r.console.find("\nTOOL.ZIP -> .P01 Copying...."), std::string::npos);
  EXPECT_EQ(r.console.find("Already"), std::string::npos);
  EXPECT_EQ(st_.ReadFile("converted/tool.zip"), data);
  EXPECT_EQ(st_.ReadFile("converted/note.txt"), single);
  EXPECT_TRUE(st_.List("work").empty());
  EXPECT_FALSE(st_.Exists("feed.out"));
  EXPECT_FALSE(st_.Exists("KOVEXT.TMP"));
  MailFile mail = st_.Mail();
  ASSERT_EQ(mail.messages.size(), 2u);
  EXPECT_EQ(mail.messages[0].body[1], "Decoding successful! 'note.txt', 500 bytes.");
  EXPECT_EQ(mail.messages[1].body[1], "Decoding successful! 'tool.zip', 8000 bytes.");
  const std::string mailBytes = *st_.ReadFile("mail/MAIL.IN");
  const std::string dirmes = *st_.ReadFile(base.DirmesName());

  // Nothing new in the base: nothing is copied, staged or mailed.
  feed = Feed(base);
  EXPECT_EQ(feed.status, 0) << feed.console;
  EXPECT_EQ(st_.ReadFile("feed.out").value_or(""), "");
  r = Extract();
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(r.console.find("->"), std::string::npos) << r.console;
  EXPECT_TRUE(st_.List("work").empty());
  EXPECT_FALSE(st_.Exists("feed.out"));
  EXPECT_EQ(st_.ReadFile("mail/MAIL.IN"), mailBytes);
  EXPECT_EQ(st_.ReadFile(base.DirmesName()), dirmes);
  EXPECT_EQ(st_.List("converted"), (std::vector<std::string>{"note.txt", "tool.zip"}));
}

}  // namespace

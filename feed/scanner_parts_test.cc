// The small readers of the scanner: the state file's number, the filter
// lines and the filter's decision, the message file names.
#include <gtest/gtest.h>

#include "feed/host_settings.h"
#include "feed/message_filter.h"
#include "feed/scan_state.h"

namespace {

// The lower limit is tried on both sides: -2147483648 is read, -2147483649 is not. Leading zeros
// stay decimal, and white space before the first word fails because the format starts with a
// letter there.
TEST(ParseLastScan, AsTheScanFormatReadsIt) {
  const struct {
    std::string text;
    std::optional<int32_t> number;
  } cases[] = {
      {"KOVFEED Last scan: 00001234\n", 1234},
      {"KOVFEED Last scan:+7", 7},
      {"KOVFEED\t\nLast  scan:\n-00000012", -12},
      {"KOVFEED Last scan: -2147483648", INT32_MIN},
      {"KOVFEED Last scan: -2147483649", std::nullopt},
      {"KOVFEED Last scan: 2147483648", std::nullopt},
      {"KOVFEED Last scan: - 5", std::nullopt},
      {"KOVFEED Last scan 5", std::nullopt},
      {" KOVFEED Last scan: 5", std::nullopt},
      {"KOVFEEDLast scan: 5", 5},  // a blank of the format matches none as well
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLastScan(c.text), c.number) << c.text;
}

// "B DL1ABCDEF" shows the call cut to six characters. The row with the NUL passes its length, 8,
// because a plain literal would end at the NUL and never test the text behind it.
TEST(FilterLine, KeywordAndCall) {
  const struct {
    std::string piece;
    bool parsed;
    std::string keyword, call;
  } cases[] = {
      {"P DL1ABC\n", true, "P", "DL1ABC"},
      {"  !b\tall  \n", true, "!b", "all"},
      {"!PDL1ABC", true, "!P", "DL1ABC"},
      {"B DL1ABCDEF", true, "B", "DL1ABC"},
      {"P\n", false, "", ""},
      {"\n", false, "", ""},
      {std::string("P\0DL1ABC", 8), false, "", ""},
  };
  for (const auto& c : cases) {
    std::optional<FilterLine> line = ParseFilterLine(c.piece);
    // Ends the test at the first wrong row; the words are compared only when a line was parsed.
    ASSERT_EQ(line.has_value(), c.parsed) << c.piece;
    if (line) {
      EXPECT_EQ(line->keyword, c.keyword) << c.piece;
      EXPECT_EQ(line->call, c.call) << c.piece;
    }
  }
}

TEST(FilterAccepts, FirstLineNamingTheAddresseeDecides) {
  DirmesRecord bulletin;
  bulletin.type = 'B';
  bulletin.to = "ALL";
  DirmesRecord mail = bulletin;
  mail.type = 'P';
  mail.to = "dl1abc";
  DirmesRecord other = bulletin;
  other.type = 'T';
  // Holds no "P" line, so mail to dl1abc passes merely by not being refused.
  const MessageFilter refusals = {{"!B", "ALL"}, {"!P", "DL2XYZ"}};
  // Both lines name the same call; the "P" line comes first and wins.
  const MessageFilter takeP = {{"P", "DL1ABC"}, {"!P", "DL1ABC"}};
  // The lower-case "p" must still work as an allow line, and "X" must match neither type.
  const MessageFilter takeOtherP = {{"p", "DL2XYZ"}, {"X", "ALL"}};
  EXPECT_TRUE(FilterAccepts(nullptr, bulletin));
  EXPECT_FALSE(FilterAccepts(nullptr, other));
  EXPECT_FALSE(FilterAccepts(&refusals, bulletin));
  EXPECT_TRUE(FilterAccepts(&refusals, mail));
  EXPECT_TRUE(FilterAccepts(&takeP, mail));
  EXPECT_TRUE(FilterAccepts(&takeP, bulletin));  // no B line: all bulletins
  EXPECT_FALSE(FilterAccepts(&takeOtherP, mail));
  EXPECT_FALSE(FilterAccepts(&takeP, other));
}

// The negative rows show the remainder keeping its sign. The sign counts towards the width of six,
// so -5 gives "-00005", while INT32_MIN leaves -483648, seven characters, and still takes its
// directory digit, 8, from the end.
TEST(MessageFilePath, DirectoryDigitAndSeparator) {
  const struct {
    std::string dir;
    bool lower;
    int32_t number;
    std::string path;
  } cases[] = {
      {"C:\\BBS\\MAIL\\", false, 1234567, "C:\\BBS\\MAIL\\MAIL7\\M_234567.MES"},
      {"/var/bbs/mail/", false, 1000000, "/var/bbs/mail/MAIL0/M_000000.MES"},
      {"/var/bbs/mail/", false, 999999, "/var/bbs/mail/MAIL9/M_999999.MES"},
      {"/var/BBS/", true, 42, "/var/BBS/mail2/m_000042.mes"},
      {"mail\\", false, -5, "mail\\MAIL5\\M_-00005.MES"},
      {"mail\\", false, INT32_MIN, "mail\\MAIL8\\M_-483648.MES"},
  };
  for (const auto& c : cases) {
    FeedSettings settings;
    // The path depends on these two fields alone, so the others keep their defaults.
    settings.messageDir = c.dir;
    settings.lowerCaseNames = c.lower;
    EXPECT_EQ(MessageFilePath(settings, c.number), c.path) << c.number;
  }
}

}  // namespace

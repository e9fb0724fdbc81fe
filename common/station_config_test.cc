/*
 * Runs the station configuration's parsing over tables of inputs and expected results: options 3
 * and 4 read from a file, a call's rights worked out from a user list, and single user lines. The
 * user lines are checked against both the table and sscanf, then 50,000 generated lines against
 * sscanf alone. The tests share no state; the first writes its input to a temporary directory and
 * the others work in memory.
 */
#include "common/station_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"

namespace {

// kovdesk's reading: options 3 and 4, the option lines counted as kovran
// counts them, whatever options 1 and 2 hold.
TEST(StationConfigTest, MailAndWorkOptionsCountedAsTheServerCountsThem) {
  // 5 + 120 + 8 = 133 characters: past 127, yet well below the 1,023 that a line may hold, so the
  // path must come back uncut.
  const std::string longPath = "/srv/" + std::string(120, 'm') + "/MAIL.IN";
  const struct {
    const char* what;
    std::string text;
    bool ok;
    // Checked in the failing cases too: when only option 4 is missing, the mail path is already
    // stored and the working directory stays empty. An option is its line's first word, and a
    // directory without a separator gets one, so "  WORK more" gives "WORK\".
    std::string mailPath, workDir;
  } cases[] = {
      {"plain", "CALL\r\ndl/\r\nmail/MAIL.IN\r\nwork/\r\nconv/\r\n", true, "mail/MAIL.IN",
       "work/"},
      {"comments and empty lines between",
       "# c\r\nCALL\r\n\r\ndl/\r\nC:\\BBS\\MAIL.IN x\r\n#\r\n\r\n  WORK more\r\n", true,
       "C:\\BBS\\MAIL.IN", "WORK\\"},
      {"options 1 and 2 that kovran refuses", "  \r\n \r\nmail/MAIL.IN\r\nwork/\r\n",
       true, "mail/MAIL.IN", "work/"},
      {"a mail path longer than 127 characters",
       "CALL\r\ndl/\r\n" + longPath + "\r\nw/\r\n", true, longPath, "w/"},
      {"three options", "CALL\r\ndl/\r\nmail/MAIL.IN\r\n", false, "mail/MAIL.IN", ""},
      {"option 3 without a word", "CALL\r\ndl/\r\n   \r\nwork/\r\n", false, "", ""},
      {"option 4 without a word", "CALL\r\ndl/\r\nmail/MAIL.IN\r\n \t \r\n", false,
       "mail/MAIL.IN", ""},
      {"last line without its line end", "CALL\r\ndl/\r\nmail/MAIL.IN\r\nwork/", false,
       "mail/MAIL.IN", ""},
      {"option 1 too long to be read",
       std::string(1100, 'C') + "\r\ndl/\r\nmail/MAIL.IN\r\nwork/\r\n", false, "", ""},
  };
  TempDirForTest tmp;
  for (const auto& c : cases) {
    tmp.Put("KOVRAN.CFG", c.text);
    auto in = DosFile::Open(tmp.Path("KOVRAN.CFG"), OpenMode::kRead, FileKind::kText);
    ASSERT_TRUE(in);
    // A fresh config for each case, so that a path left by the case before cannot pass for a
    // result of this one.
    ServerConfig config;
    int bad = 0;
    EXPECT_EQ(ParseMailAndWorkOptions(*in, config, &bad) == ConfigStatus::kOk, c.ok)
        << c.what;
    EXPECT_EQ(config.mailPath, c.mailPath) << c.what;
    EXPECT_EQ(config.workDir, c.workDir) << c.what;
  }
}

TEST(StationConfigTest, RightsByTheFirstLineThatNamesTheCall) {
  // The lower-case "sysop" must match the call SYSOP. TWICE is listed twice and its first level,
  // 5, decides: it grants no redirecting and leaves downloading to the default, where the 2 after
  // it would have granted both.
  const std::vector<ConfigUser> users = {
      {"sysop", 2}, {"USER1", 1}, {"NODL", 0}, {"TWICE", 5}, {"TWICE", 2}};
  const struct {
    const char* call;
    // Decides for a call that is not listed and for level 5; the level 0 of NODL refuses the
    // download even when this is 1.
    int16_t defaultDownload;
    bool download, redirect;
  } cases[] = {
      {"SYSOP", 0, true, true},   {"USER1", 0, true, false}, {"NODL", 1, false, false},
      {"TWICE", 0, false, false}, {"TWICE", 1, true, false}, {"OTHER", 1, true, false},
      {"OTHER", 0, false, false},
  };
  for (const auto& c : cases) {
    ServerConfig config;
    config.defaultDownload = c.defaultDownload;
    UserRights r = RightsOf(config, users, c.call);
    EXPECT_EQ(r.mayDownload, c.download) << c.call << " " << c.defaultDownload;
    EXPECT_EQ(r.mayRedirect, c.redirect) << c.call << " " << c.defaultDownload;
  }
}

// What the C library's format makes of a user line, to compare with. Its
// "%d" reads the number as a long and then cuts it to an int, which gives
// other levels where long has 32 bits; read here as it is read where long
// has 64, so that the levels are those of every machine.
bool ScanUserLine(const std::string& line, ConfigUser* user) {
  std::string text = line.substr(0, line.find('\0'));
  // Room for the six characters that %6 lets through and the NUL that sscanf adds.
  char call[8];
  long long level = 0;
  // Both conversions must succeed: "NOLVL" yields a call but no number, so sscanf returns 1 and
  // |user| stays untouched.
  if (std::sscanf(text.c_str(), " %6[a-zA-Z0-9] %lld", call, &level) != 2) return false;
  user->call = call;
  // Keeps the low 32 bits: 4294967297 is 2^32 + 1 and becomes 1, and 99999999999 less 23 times
  // 2^32 leaves 1215752191.
  user->level = static_cast<int>(level);
  return true;
}

// User lines are accepted exactly as the format " %6[a-zA-Z0-9] %d" accepts
// them, with the same call and level.
TEST(StationConfigTest, UserLinesParsedAsTheFormatParsesThem) {
  const struct {
    std::string line;
    bool ok;
    const char* call;
    int level;
  } cases[] = {
      {"SYSOP 2\n", true, "SYSOP", 2},
      {"   \t user1\t1\n", true, "user1", 1},
      {"\r\v\fA 0", true, "A", 0},
      {"USER1X7 1\n", true, "USER1X", 7},  // the seventh character is the level
      {"ABCDEFGH 1\n", false, "", 0},
      {"ABCDEF\n1\n", true, "ABCDEF", 1},   // the line end is a blank
      {"A-1\n", true, "A", -1},
      {"A +3\n", true, "A", 3},
      {"A - 3\n", false, "", 0},
      {"A +\n", false, "", 0},
      {"NOLVL\n", false, "", 0},
      {"NOLVL \n", false, "", 0},
      {"USR1\n", false, "", 0},
      {"USER1 2 more text\n", true, "USER1", 2},
      {"USER1 12abc\n", true, "USER1", 12},
      {"USER1 0x10\n", true, "USER1", 0},
      {"USER1 007\n", true, "USER1", 7},
      {"A 2147483647\n", true, "A", 2147483647},
      {"A 2147483648\n", true, "A", -2147483647 - 1},
      {"A 4294967297\n", true, "A", 1},
      {"A 99999999999\n", true, "A", 1215752191},
      {"A 99999999999999999999\n", true, "A", -1},
      {"A -99999999999999999999\n", true, "A", 0},
      {"A -9223372036854775808\n", true, "A", 0},
      {"A -2147483649\n", true, "A", 2147483647},
      {std::string("A\0 1\n", 5), false, "", 0},
      {std::string("A 1\0 2\n", 7), true, "A", 1},
      {std::string("A 1", 3) + std::string(1, '\0'), true, "A", 1},
      {"\xC4RGER 1\n", false, "", 0},
      {"CALL\xC4 1\n", false, "", 0},
      {"#X 1\n", false, "", 0},
      {"", false, "", 0},
      {"   ", false, "", 0},
      {"_A 1", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ConfigUser parsed, scanned;
    const bool ok = ParseUserLine(c.line, &parsed);
    EXPECT_EQ(ok, ScanUserLine(c.line, &scanned));
    EXPECT_EQ(ok, c.ok);
    // A refused line leaves |scanned| as it was, so there is no call or level to compare.
    if (!ok) continue;
    EXPECT_EQ(parsed.call, scanned.call);
    EXPECT_EQ(parsed.level, scanned.level);
    EXPECT_EQ(parsed.call, c.call);
    EXPECT_EQ(parsed.level, c.level);
  }
  // Lines made of the characters that matter, compared with the format.
  const char alphabet[] = {' ', '\t', '\r', '\n', 'A', 'z', '7', '0', '9', '-', '+', '#',
                           '_', '\0', '\xC4', '\v'};
  // A fixed start value gives the same lines on every run, so that a failure can be repeated.
  uint32_t x = 12345;
  for (int n = 0; n < 50000; ++n) {
    std::string line;
    // Unsigned arithmetic wraps at 2^32. The low bits of such a generator repeat after few steps,
    // hence the shift by 16 before the remainder; lengths run from 0 to 13.
    x = x * 1103515245u + 12345u;
    const size_t length = (x >> 16) % 14;
    for (size_t i = 0; i < length; ++i) {
      x = x * 1103515245u + 12345u;
      // The array has no closing NUL, so sizeof is the count of its characters, 16; the NUL among
      // them is there to be drawn.
      line += alphabet[(x >> 16) % sizeof alphabet];
    }
    SCOPED_TRACE(line);
    ConfigUser parsed, scanned;
    const bool ok = ParseUserLine(line, &parsed);
    // Stops at the first difference, where the table above goes on to report every row that fails.
    ASSERT_EQ(ok, ScanUserLine(line, &scanned));
    if (!ok) continue;
    ASSERT_EQ(parsed.call, scanned.call);
    ASSERT_EQ(parsed.level, scanned.level);
  }
}

}  // namespace

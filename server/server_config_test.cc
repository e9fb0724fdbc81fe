#include "server/server_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/temp_dir_for_test.h"

namespace {

// Runs with a KOVRAN.CFG in a fresh current directory.
class UserRightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(chdir(tmp_.dir().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(old_), 0); }
  void Config(const std::string& users, int defaultDownload) {
    tmp_.Put("KOVRAN.CFG",
             "# c\r\nTEST1\r\nd/\r\nm/MAIL.IN\r\nw/\r\nc/\r\nSYSOP\r\n0 0 0\r\n" +
                 std::to_string(defaultDownload) + "\r\n" + users);
    // Kept equal to the option line just written, because the struct is filled by hand here and no
    // option is parsed into it.
    config_.defaultDownload = int16_t(defaultDownload);
  }
  TempDirForTest tmp_;
  char old_[4096];
  ServerConfig config_;
};

TEST_F(UserRightsTest, LevelsAndDefaults) {
  const std::string users =
      "sysop 2\r\n"
      "USER1 1\r\n"
      "# comment USER2 2\r\n"
      "NODL 0\r\n"
      "TWICE 5\r\n"
      "TWICE 2\r\n"
      "NOLVL\r\n"
      "NOLVL 2\r\n"
      "LONGCALL7 2\r\n"
      "LAST 2";  // no line end: not read
  // The first line with a level decides: TWICE has the unknown level 5, so the default applies and
  // its later 2 is ignored, while NOLVL without a number is passed over and NOLVL 2 counts.
  const struct {
    const char* call;
    int defaultDownload;
    bool download, redirect;
  } cases[] = {
      {"SYSOP", 1, true, true},     {"USER1", 0, true, false},
      {"NODL", 1, false, false},    {"UNKNOWN", 1, true, false},
      {"UNKNOWN", 0, false, false}, {"USER2", 0, false, false},
      {"TWICE", 0, false, false},   {"TWICE", 1, true, false},
      {"NOLVL", 0, true, true},     {"LONGCA", 0, false, false},
      {"LAST", 0, false, false},
  };
  for (const auto& c : cases) {
    Config(users, c.defaultDownload);
    UserRights r;
    ASSERT_TRUE(ReadUserRights(config_, c.call, &r));
    EXPECT_EQ(r.mayDownload, c.download) << c.call << " default " << c.defaultDownload;
    EXPECT_EQ(r.mayRedirect, c.redirect) << c.call << " default " << c.defaultDownload;
  }
}

TEST_F(UserRightsTest, UnreadableFileIsAFailure) {
  UserRights r;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ReadUserRights(config_, "SYSOP", &r));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nUnable to open KOVRAN.CFG\n");
}

// One list for the run: each lookup reads on from where the last one
// stopped, the first line naming a call counts also when an earlier lookup
// stopped before it, and an edit of the file made meanwhile is not seen.
TEST_F(UserRightsTest, TheRunReadsTheUserListOnce) {
  Config("FIRST 1\r\nTWICE 0\r\n# c\r\nSECOND 2\r\nTWICE 2\r\nLAST 1\r\n", 1);
  UserList users;
  const struct {
    const char* call;
    bool download, redirect;
  } lookups[] = {
      {"SECOND", true, true}, {"first", true, false}, {"TWICE", false, false},
      {"NOBODY", true, false}, {"LAST", true, false}, {"SECOND", true, true},
  };
  for (size_t i = 0; i < std::size(lookups); ++i) {
    const auto& c = lookups[i];
    SCOPED_TRACE(c.call);
    if (i == 1) Config("FIRST 0\r\n", 1);  // edited while the run works
    UserRights r;
    ASSERT_TRUE(ReadUserRights(config_, c.call, &r, users));
    EXPECT_EQ(r.mayDownload, c.download);
    EXPECT_EQ(r.mayRedirect, c.redirect);
  }
}

// A read error anywhere in the file fails the lookup, also one for a call
// listed before it: the file is read whole at the first lookup.
TEST_F(UserRightsTest, AReadErrorFailsEveryLookup) {
  Config("FIRST 1\r\n", 1);
  UserList users;
  UserRights r;
  InjectFault(FileOp::kRead, 1, EIO, "KOVRAN.CFG");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ReadUserRights(config_, "FIRST", &r, users));
  EXPECT_FALSE(ReadUserRights(config_, "FIRST", &r, users));
  ClearFaults();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nError while reading KOVRAN.CFG\n\nError while reading KOVRAN.CFG\n");
}

// The run's user list finds the level that a reading of every line finds,
// whatever the lines hold: line ends of CR LF, LF or CR alone, lines longer
// than a piece, comments, blanks, NUL bytes, a last line without its end.
TEST_F(UserRightsTest, TheUserListAgreesWithAReadingOfEveryLine) {
  const std::string longLine = "LONG " + std::string(1030, '1');
  const std::string longest = "EDGE 1" + std::string(1017, ' ');  // 1,023 characters
  const std::vector<std::string> files = {
      "A 1\r\nB 2\r\nA 0\r\n",
      "A 1\nB 2\n",
      "A 1\rB 2\r\nB 0\r\n",
      "\r\n# B 2\r\n  \tB\t2 x\r\n",
      longLine + "\r\nLONG 2\r\n",
      // One character more than a piece: passed over, so the next line counts.
      longest.substr(0, 5) + "0 " + std::string(1017, ' ') + "\r\n" + longest + "\r\n",
      std::string("A\0 1\r\nA 2\r\n", 11),
      std::string("\0B 1\r\nB 0\r\n", 11),
      "B 1\r\r\nB 2\r\n",
      "C 1\r\nB 2",
      "b7 1\r\nB 2\r\nBB 1\r\n",
  };
  const char* calls[] = {"A", "B", "BB", "C", "LONG", "EDGE", "b", "NONE"};
  for (const std::string& users : files) {
    Config(users, 1);
    UserList list;
    for (const char* call : calls) {
      SCOPED_TRACE(users + " / " + call);
      std::vector<ConfigUser> every;
      ASSERT_EQ(ReadUsers(&every), UsersRead::kOk);
      std::optional<int> want;
      for (const ConfigUser& u : every) {
        if (DosNameEqual(u.call, call)) {
          want = u.level;
          break;
        }
      }
      std::optional<int> got;
      ASSERT_EQ(list.Find(call, &got), UsersRead::kOk);
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace

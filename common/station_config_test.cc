#include "common/station_config.h"

#include <gtest/gtest.h>

#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"

namespace {

// kovdesk's reading: options 3 and 4, the option lines counted as kovran
// counts them, whatever options 1 and 2 hold.
TEST(StationConfigTest, MailAndWorkOptionsCountedAsTheServerCountsThem) {
  const std::string longPath = "/srv/" + std::string(120, 'm') + "/MAIL.IN";
  const struct {
    const char* what;
    std::string text;
    bool ok;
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
    ServerConfig config;
    int bad = 0;
    EXPECT_EQ(ParseMailAndWorkOptions(*in, config, &bad) == ConfigStatus::kOk, c.ok)
        << c.what;
    EXPECT_EQ(config.mailPath, c.mailPath) << c.what;
    EXPECT_EQ(config.workDir, c.workDir) << c.what;
  }
}

TEST(StationConfigTest, RightsByTheFirstLineThatNamesTheCall) {
  const std::vector<ConfigUser> users = {
      {"sysop", 2}, {"USER1", 1}, {"NODL", 0}, {"TWICE", 5}, {"TWICE", 2}};
  const struct {
    const char* call;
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

}  // namespace

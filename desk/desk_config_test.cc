/*
 * Runs ReadDeskConfig over small files written to a temporary directory, and ErrorFilePath over
 * plain strings.
 */
#include "desk/desk_config.h"

#include <gtest/gtest.h>

#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"

namespace {

// In the second case comment and empty lines are skipped in the count, so C:\BBS\MAIL.IN is option
// 3 and WORK option 4, each cut at its first blank. A line of blanks does count: without a word in
// option 3, work/ on the next line is not taken either. A last line without its line end is not
// taken as an option.
TEST(DeskConfigTest, OptionsThreeAndFourCountedAsTheServerCountsThem) {
  const struct {
    const char* what;
    std::string text;
    std::string mailPath, workDir;
  } cases[] = {
      {"plain", "CALL\r\ndl/\r\nmail/MAIL.IN\r\nwork/\r\nconv/\r\n", "mail/MAIL.IN",
       "work/"},
      {"comments and empty lines between",
       "# c\r\nCALL\r\n\r\ndl/\r\nC:\\BBS\\MAIL.IN x\r\n#\r\n\r\n  WORK more\r\n",
       "C:\\BBS\\MAIL.IN", "WORK"},
      {"three options", "CALL\r\ndl/\r\nmail/MAIL.IN\r\n", "mail/MAIL.IN", ""},
      {"option 3 without a word", "CALL\r\ndl/\r\n   \r\nwork/\r\n", "", ""},
      {"option 4 without a word", "CALL\r\ndl/\r\nmail/MAIL.IN\r\n \t \r\n",
       "mail/MAIL.IN", ""},
      {"last line without its line end", "CALL\r\ndl/\r\nmail/MAIL.IN\r\nwork/",
       "mail/MAIL.IN", ""},
  };
  TempDirForTest tmp;
  for (const auto& c : cases) {
    tmp.Put("KOVRAN.CFG", c.text);
    auto in = DosFile::Open(tmp.Path("KOVRAN.CFG"), OpenMode::kRead, FileKind::kText);
    ASSERT_TRUE(in);
    DeskConfig config = ReadDeskConfig(*in);
    EXPECT_EQ(config.mailPath, c.mailPath) << c.what;
    EXPECT_EQ(config.workDir, c.workDir) << c.what;
  }
}

TEST(DeskConfigTest, ErrorFilePath) {
  EXPECT_EQ(ErrorFilePath("work/"), "work/ERRORS.BIG");
  EXPECT_EQ(ErrorFilePath("work"), "work\\ERRORS.BIG");  // the separator of DOS paths
  EXPECT_EQ(ErrorFilePath("C:\\BBS\\WORK"), "C:\\BBS\\WORK\\ERRORS.BIG");
  EXPECT_EQ(ErrorFilePath("/srv/work/"), "/srv/work/ERRORS.BIG");
}

}  // namespace

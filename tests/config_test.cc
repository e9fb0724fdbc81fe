// KOVRAN.CFG as the real kovran reads it: every error message, the option
// rules (seen through the debug switch KOVRAN_DEBUG=config) and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/station.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The default option lines with |line| in place of option |option| (1-8).
std::vector<std::string> WithOption(int option, const std::string& line) {
  std::vector<std::string> config = Station::DefaultConfig();
  config[size_t(option - 1)] = line;
  return config;
}

struct ErrorCase {
  const char* what;
  std::string bytes;  // the whole KOVRAN.CFG
  std::string message;
};

TEST(Config, EveryErrorHasItsMessageAndStatus30) {
  const std::string tooFew = "\nError reading KOVRAN.CFG\n";
  auto bad = [](int n) { return "\nIncorrect option number " + std::to_string(n) + " in KOVRAN.CFG\n"; };
  std::vector<std::string> eight = Station::DefaultConfig();
  eight.resize(8);
  std::string lastWithoutEnd = Joined(eight);
  lastWithoutEnd.resize(lastWithoutEnd.size() - 2);
  const ErrorCase cases[] = {
      {"empty file", "", tooFew},
      {"only comments", "# one\r\n\r\n#two\r\n", tooFew},
      {"seven options", Joined({"TEST1", "d/", "m/MAIL.IN", "w/", "c/", "SYSOP", "0 0 0"}),
       tooFew},
      {"eighth line without line end", lastWithoutEnd, tooFew},
      {"option 1 without a call", Joined(WithOption(1, "-bad")), bad(1)},
      {"option 1 non-ASCII", Joined(WithOption(1, "\xe4\xf6\xfc")), bad(1)},
      {"blank option 2", Joined(WithOption(2, "    ")), bad(2)},
      {"tab-only option 3", Joined(WithOption(3, "\t")), bad(3)},
      {"blank option 4", Joined(WithOption(4, " ")), bad(4)},
      {"blank option 5", Joined(WithOption(5, " ")), bad(5)},
      {"option 6 not a call", Joined(WithOption(6, "-")), bad(6)},
      {"option 7 with two numbers", Joined(WithOption(7, "100 100")), bad(7)},
      {"option 7 words", Joined(WithOption(7, "a b c")), bad(7)},
      {"option 8 not a number", Joined(WithOption(8, "yes")), bad(8)},
      // A NUL ends what the formats see of a line.
      {"NUL inside option 7", Joined(WithOption(7, std::string("100 \0 5 5", 9))), bad(7)},
      // A line longer than 1,023 characters is the error of its option, even
      // when its start would parse.
      {"one line of 5000 letters", Joined({std::string(5000, 'A')}), bad(1)},
      {"option 6 of 1024 characters", Joined(WithOption(6, "SYSOP" + std::string(1019, ' '))),
       bad(6)},
      {"binary bytes", std::string("\x01\x02\x03\xff\xfe\r\n\x00\x00\r\n", 11), bad(1)},
      {"CR only line ends", "TEST1\rd/\rm/MAIL.IN\rw/\rc/\rSYSOP\r0 0 0\r1\r", tooFew},
  };
  for (const ErrorCase& c : cases) {
    Station st;
    st.WriteFile("KOVRAN.CFG", c.bytes);
    RunResult r = st.Run({"msg.txt"});
    EXPECT_EQ(r.status, 30) << c.what;
    EXPECT_EQ(r.console, std::string(kBanner) + c.message) << c.what;
    EXPECT_FALSE(r.signaled) << c.what;
  }
}

TEST(Config, UnopenableFile) {
  const std::string message = std::string(kBanner) + "\nUnable to open KOVRAN.CFG file.\n";
  {
    Station st;
    st.Remove("KOVRAN.CFG");
    RunResult r = st.Run({"msg.txt"});
    EXPECT_EQ(r.status, 30);
    EXPECT_EQ(r.console, message);
    EXPECT_FALSE(st.Exists("KOVRAN.CFG"));  // the lock never creates the file
  }
  {
    Station st;
    st.Remove("KOVRAN.CFG");
    st.MakeDir("KOVRAN.CFG");
    RunResult r = st.Run({"msg.txt"});
    EXPECT_EQ(r.status, 30);
    EXPECT_EQ(r.console, message);
  }
  {
    Station st;
    RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_FAULTS", "open:1:EACCES:kovran.cfg"}});
    EXPECT_EQ(r.status, 30);
    EXPECT_EQ(r.console, message);
  }
  {
    Station st;  // a lock that cannot be taken: the file is not used
    RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_FAULTS", "lock:1:ENOLCK"}});
    EXPECT_EQ(r.status, 30);
    EXPECT_EQ(r.console, message);
  }
  {
    Station st;  // a read error reads as a short file
    RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_FAULTS", "read:1:EIO:KOVRAN.CFG"}});
    EXPECT_EQ(r.status, 30);
    EXPECT_EQ(r.console, std::string(kBanner) + "\nError reading KOVRAN.CFG\n");
  }
}

// The user list is read again for each request; when that fails the run
// ends before anything is mailed.
TEST(Config, UserListThatCannotBeRead) {
  const struct {
    const char* faults;
    const char* message;
  } cases[] = {
      {"open:2:EACCES:KOVRAN.CFG", "\nUnable to open KOVRAN.CFG\n"},
      // The first read takes the whole (small) file for the options.
      {"read:2:EIO:KOVRAN.CFG", "\nError while reading KOVRAN.CFG\n"},
  };
  for (const auto& c : cases) {
    Station st;
    st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "NOFILE.ZIP", "hello"});
    RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_FAULTS", c.faults}});
    EXPECT_EQ(r.status, 30) << c.faults;
    EXPECT_EQ(r.console, std::string(kBanner) + c.message) << c.faults;
    EXPECT_EQ(st.Mail().messages.size(), 0u) << c.faults;
  }
}

TEST(Config, FoundInAnyCase) {
  Station st;
  std::string bytes = *st.ReadFile("KOVRAN.CFG");
  st.Remove("KOVRAN.CFG");
  st.WriteFile("kovran.cfg", bytes);
  st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "NOFILE.ZIP", "hello"});
  RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_DEBUG", "config"}});
  EXPECT_NE(r.status, 30) << r.console;
  EXPECT_NE(r.errors.find("bbsCall=TEST1\n"), std::string::npos) << r.errors;
}

struct OptionCase {
  int option;
  std::string line;
  std::vector<std::string> expected;  // lines of the configuration dump
};

TEST(Config, OptionRules) {
  const OptionCase cases[] = {
      {1, "mybbs-2", {"bbsCall=MYBBS"}},
      {1, "  db0abc", {"bbsCall=DB0ABC"}},
      {1, "ABCDEFGHI", {"bbsCall=ABCDEF"}},
      {2, "C:\\FILES", {"searchDir=C:\\FILES\\"}},
      {2, "/srv/files/ pub d1 d2 d3 d4 d5 d6 d7",
       {"searchDir=/srv/files/", "searchDir=pub\\", "searchDir=d1\\", "searchDir=d2\\",
        "searchDir=d3\\", "searchDir=d4\\", "searchDir=d5\\",
        // the ninth word is dropped: nothing between d6 and the mail path
        "searchDir=d6\\\nmailPath=mail/MAIL.IN"}},
      {3, "C:\\BBS\\MAIL.IN extra", {"mailPath=C:\\BBS\\MAIL.IN"}},
      {4, "  work", {"workDir=work\\"}},
      {5, "converted", {"convertedDir=converted\\"}},
      {6, "kovran", {"reportTo=TEST1"}},
      {6, "KoVrAn", {"reportTo=TEST1"}},
      {6, "*", {"reportTo=*"}},
      {6, "sys*op", {"reportTo=SYS*OP"}},
      {6, "dl1abc-5", {"reportTo=DL1ABC"}},
      {7, "10 2000 0", {"mailLimit=0", "errorReportLimit=-1", "maxOriginalSize=0"}},
      {7, "1000 0 1", {"mailLimit=1024000", "errorReportLimit=0", "maxOriginalSize=1024"}},
      {7, "20 -1 1000000",
       {"mailLimit=20480", "errorReportLimit=-1", "maxOriginalSize=1024000000"}},
      {7, "19 -2 1000001", {"mailLimit=0", "errorReportLimit=-1", "maxOriginalSize=0"}},
      {7, "1001 1001 -5", {"mailLimit=0", "errorReportLimit=-1", "maxOriginalSize=0"}},
      // Beyond 32 bits: out of range, not wrapped into range.
      {7, "4294967316 4294967296 4294967297",
       {"mailLimit=0", "errorReportLimit=-1", "maxOriginalSize=0"}},
      {7, "  50   100   200 trailing", {"mailLimit=51200", "errorReportLimit=102400",
                                         "maxOriginalSize=204800"}},
      {8, "0", {"defaultDownload=0"}},
      {8, "7", {"defaultDownload=7"}},
      {8, "70000", {"defaultDownload=1"}},
  };
  for (const OptionCase& c : cases) {
    Station st(WithOption(c.option, c.line));
    st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "NOFILE.ZIP", "hello"});
    RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_DEBUG", "config"}});
    EXPECT_NE(r.status, 30) << c.line << "\n" << r.console;
    for (const std::string& want : c.expected) {
      EXPECT_NE(r.errors.find(want + "\n"), std::string::npos)
          << "option " << c.option << " \"" << c.line << "\" wants " << want << "\n"
          << r.errors;
    }
  }
}

TEST(Config, CommentsStandAnywhere) {
  Station st({"# server", "TEST1", "", "#", std::string("\0ignored", 8), "download/",
              "mail/MAIL.IN", "# the work", "work/", "converted/", "SYSOP", "0 -1 0", "1",
              "# users", "SYSOP 2"});
  st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "NOFILE.ZIP", "hello"});
  RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_DEBUG", "config"}});
  EXPECT_NE(r.status, 30) << r.console;
  EXPECT_NE(r.errors.find("searchDir=download/\nmailPath=mail/MAIL.IN\nworkDir=work/\n"),
            std::string::npos)
      << r.errors;
}

// Lines are read whole up to 1,023 characters: download directories of long
// Linux paths, long comments and long user lines.
TEST(Config, LongLinesAreReadWhole) {
  const std::string deep = "download/" + std::string(70, 'a') + "/" + std::string(70, 'b');
  const std::string longComment = "# " + std::string(900, '-');
  std::vector<std::string> config = {longComment, "TEST1",
                                     deep + "1/ " + deep + "2/ " + deep + "3/",
                                     "mail/MAIL.IN", "work/", "converted/", "SYSOP", "0 -1 0",
                                     // Users not listed may not download.
                                     "0", "#" + std::string(3000, 'c'),
                                     // Passed over whole: USER1 is not listed here...
                                     "USER1 0" + std::string(2000, ' '),
                                     // ...but here.
                                     "USER1 1"};
  ASSERT_GT(config[2].size(), 300u);
  Station st(config);
  st.WriteFile(deep + "3/FOO.TXT", "hello\r\n");
  st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "FOO.TXT", "hello"});
  RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_DEBUG", "config"}});
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_NE(r.errors.find("searchDir=" + deep + "3/\nmailPath=mail/MAIL.IN\n"),
            std::string::npos)
      << r.errors;
  std::vector<MailMessage> mail = st.Mail().messages;
  ASSERT_EQ(mail.size(), 1u) << r.console;
  EXPECT_EQ(mail[0].title, "FOO.7PL <+KOVRAN");
}

}  // namespace

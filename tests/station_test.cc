// The test station's own helpers, which every program test relies on.
#include "tests/station.h"

#include <gtest/gtest.h>

namespace {

// Empty input counts as all CR LF, as no line breaks the rule. In the last case the missing "/EX"
// turns the whole message into stray text, and its unterminated last line clears allCrLf.
TEST(SplitMail, MessagesStrayLinesAndLineEnds) {
  const struct {
    std::string bytes;
    size_t count;
    bool allCrLf;
    std::string stray;
  } cases[] = {
      {"", 0, true, ""},
      {"#\r\nSP A @ B < C\r\nTitle\r\nbody\r\n/EX\r\n", 1, true, ""},
      {"#\r\nSP A < C\r\nT1\r\n/EX\r\n#\r\nSB X @ Y < Z\r\nT2\r\n\r\nb\r\n/EX\r\n", 2, true,
       ""},
      {"#\nSP A < C\nT\n/EX\n", 1, false, ""},
      {"junk\r\n#\r\nSP A < C\r\nT\r\n/EX\r\n", 1, true, "junk\n"},
      {"#\r\nSP A < C\r\nT\r\nno end", 0, false, "#\nSP A < C\nT\nno end\n"},
  };
  for (const auto& c : cases) {
    MailFile mail = SplitMail(c.bytes);
    EXPECT_EQ(mail.messages.size(), c.count) << c.bytes;
    EXPECT_EQ(mail.allCrLf, c.allCrLf) << c.bytes;
    EXPECT_EQ(mail.stray, c.stray) << c.bytes;
  }
  // The second message has an empty line after its title, which must stay in the body as a line of
  // its own.
  MailFile two = SplitMail(cases[2].bytes);
  ASSERT_EQ(two.messages.size(), 2u);
  EXPECT_EQ(two.messages[1].sendLine, "SB X @ Y < Z");
  EXPECT_EQ(two.messages[1].title, "T2");
  EXPECT_EQ(two.messages[1].body, (std::vector<std::string>{"", "b"}));
  EXPECT_EQ(two.messages[1].text, "#\nSB X @ Y < Z\nT2\n\nb\n/EX\n");
  EXPECT_EQ(CrLf("a\nb\n"), "a\r\nb\r\n");
}

TEST(Station, RunsInItsDirectoryWithCleanEnvironment) {
  Station st;
  // Capitals sort before small letters, so KOVRAN.CFG comes first.
  EXPECT_EQ(st.List(""), (std::vector<std::string>{"KOVRAN.CFG", "converted/", "download/",
                                                   "mail/", "work/"}));
  EXPECT_EQ(*st.ReadFile("KOVRAN.CFG"),
            "TEST1\r\ndownload/\r\nmail/MAIL.IN\r\nwork/\r\nconverted/\r\nSYSOP\r\n"
            "0 -1 0\r\n1\r\nSYSOP 2\r\nUSER1 1\r\nNODL 0\r\n");
  // Set in the test's own process to show that Run withholds it: the shell prints empty brackets
  // for it and "x" for the variable passed in.
  setenv("KOVRAN_FAULTS", "open:1:EACCES", 1);
  RunResult r = st.Run({"-c", "pwd; echo \"[$KOVRAN_FAULTS][$EXTRA]\"; exit 7"},
                       {{"EXTRA", "x"}}, "/bin/sh");
  unsetenv("KOVRAN_FAULTS");
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.console, st.dir() + "\n[][x]\n");
}

}  // namespace

// Staging a code part into the working directory: by rename, by copy when
// the rename cannot move it (another file system), and what a failing copy
// leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/station.h"

namespace {

const std::vector<std::string> kPart2 = {
    "SP KOVRAN < DL1ABC",
    "FOO.P02 <+KOVRAN",
    "R:261222/0412Z @:DB0XYZ.#BAY.DEU.EU",
    "",
    " go_7+. 002 of 003 FOO.ZIP      0010000 1400 050 (7PLUS v2.0) x",
    std::string(200, 'c'),  // longer than one copy piece
    "last line"};

TEST(Staging, CodePartIsStagedByRenameOrCopy) {
  const struct {
    const char* what;
    const char* faults;
    bool messageStays;
  } cases[] = {
      {"rename", "", false},
      {"copy across file systems", "rename:1:EXDEV:msg.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.WriteMessage("msg.txt", kPart2);
    std::string message = *st.ReadFile("msg.txt");
    RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_FAULTS", c.faults}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, std::string(kBanner));  // parts 1 and 3 are still missing
    EXPECT_EQ(st.ReadFile("work/FOO.P02"), message);
    EXPECT_EQ(st.Exists("msg.txt"), c.messageStays);
    EXPECT_FALSE(st.Exists("mail/MAIL.IN"));
  }
}

TEST(Staging, FailedCopyEndsTheRunWithNothingStaged) {
  const struct {
    const char* what;
    const char* faults;
    const char* console;
  } cases[] = {
      {"target cannot be written", "rename:1:EXDEV:msg.txt,write:1:ENOSPC:FOO.P02",
       "\nWrite error.\n"},
      {"target cannot be created", "rename:1:EXDEV:msg.txt,open:1:EACCES:FOO.P02",
       "\nWrite error.\n"},
      // The first open is the intake's, the second the copy's.
      {"message cannot be read again", "rename:1:EXDEV:msg.txt,open:2:EACCES:msg.txt",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.WriteMessage("msg.txt", kPart2);
    std::string message = *st.ReadFile("msg.txt");
    RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_FAULTS", c.faults}});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.console, std::string(kBanner) + c.console);
    EXPECT_FALSE(st.Exists("work/FOO.P02"));
    EXPECT_EQ(st.ReadFile("msg.txt"), message);
  }
}

TEST(Staging, EarlierPartOfTheSameNameIsReplaced) {
  Station st;
  st.WriteFile("work/foo.p02", "left from an earlier transfer\r\n");
  st.WriteMessage("msg.txt", kPart2);
  std::string message = *st.ReadFile("msg.txt");
  RunResult r = st.Run({"msg.txt"});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> work = st.List("work");
  ASSERT_EQ(work.size(), 1u);
  EXPECT_EQ(st.ReadFile("work/" + work[0]), message);
}

}  // namespace

#include "server/extractor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "server/server_dir_for_test.h"

namespace {

const std::string kStart =
    "\nKOVRAN File extractor.\nSearch for 7plus file in feed.out\n";
const std::string kStaged = "Copying.... Read file info.... Attempt to compose.... ";

// One message of a file of messages, CR LF line ends: the send line, the
// title, the body and |end| (no end line when empty).
std::string Message(const std::string& sendLine, const std::string& title,
                    const std::vector<std::string>& body,
                    const std::string& end = "/EX\r\n") {
  std::string text = sendLine + "\r\n" + title + "\r\n";
  for (const std::string& line : body) text += line + "\r\n";
  return text + end;
}

std::vector<std::string> Body(const TestPart& part) {
  std::vector<std::string> body = {"R:261222/0412Z @:DB0XYZ.#BAY.DEU.EU", ""};
  body.insert(body.end(), part.lines.begin(), part.lines.end());
  return body;
}

class ExtractorTest : public ServerDirTest {
 protected:
  Outcome Extract() {
    testing::internal::CaptureStdout();
    Outcome outcome = ExtractFromFile("feed.out", config_, mail_, reportText_);
    console_ = testing::internal::GetCapturedStdout();
    return outcome;
  }

  void Reset() {
    Empty("work");
    Empty("mail");
    reportText_.clear();
  }

  std::string console_;
};

// A part is not taken again when the working directory holds it, or the
// file it belongs to, under whatever case: the names are asked for as the
// header spells them, the files may have come in another spelling.
TEST_F(ExtractorTest, WhatTheWorkingDirectoryHoldsIsNotTakenAgain) {
  const auto parts = EncodeForTest(TestData(12000, 5), "foo", "zip");
  const auto single = EncodeForTest(TestData(100, 5), "one", "txt");
  const struct {
    const char* what;
    const char* left;  // in the working directory before
    const TestPart& part;
    std::string console;  // between the start lines and "\nDone."
    bool staged;          // FOO.P02 joins it
  } cases[] = {
      {"the part, in lower case", "foo.p02", parts[1],
       "\nFOO.ZIP -> .P02 Already receive.", false},
      {"the file itself, in mixed case", "Foo.Zip", parts[1],
       "\nFOO.ZIP -> .P02 Already received.", false},
      {"the part of a one-part file", "one.7pl", single[0],
       "\nONE.TXT -> .7PL Already receive.", false},
      {"another part of the file", "foo.p01", parts[1], "\nFOO.ZIP -> .P02 " + kStaged,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Put(std::string("work/") + c.left, "left from an earlier transfer\r\n");
    Put("feed.out", Message("SB ALL @ WW < DL1ABC", "x", Body(c.part)));
    Outcome outcome = Extract();
    EXPECT_EQ(outcome.result, kNoErrors);
    EXPECT_FALSE(outcome.endsRun());
    EXPECT_EQ(console_, kStart + c.console + "\nDone.");
    std::vector<std::string> work = {c.left};
    if (c.staged) work.insert(work.begin(), "FOO.P02");
    EXPECT_EQ(List("work"), work);
    EXPECT_FALSE(Exists("feed.out"));
  }
}

// Each message is copied up to its end line, "/EX" in any case, and no
// further: lines longer than one reading piece are copied whole, a line that
// only begins with "/EX" does not end the message, lines between messages
// are passed over, and the last message may end with the file, its end line
// without a line end.
TEST_F(ExtractorTest, MessagesAreCopiedUpToTheirEndLines) {
  const auto parts = EncodeForTest(TestData(12000, 6), "foo", "zip");
  const std::string longLine(250, 'L');
  std::vector<std::string> first = {"Before the part, a long line:", longLine};
  for (const std::string& line : Body(parts[0])) first.push_back(line);
  first.insert(first.end(), {"/EXIT is no end", longLine});
  std::vector<std::string> second = Body(parts[1]);
  Put("feed.out", "a line before any message\r\n" +
                      Message("SB ALL @ WW < DL1ABC", "x", first, "/ex\r\n") +
                      "lines between\r\nthe messages\r\n" +
                      Message("SP DL2XYZ @ DB0XYZ < DL1ABC", "y", second, "/EX"));
  Outcome outcome = Extract();
  EXPECT_EQ(outcome.result, kNoErrors);
  EXPECT_EQ(console_, kStart + "\nFOO.ZIP -> .P01 " + kStaged + "\nFOO.ZIP -> .P02 " +
                          kStaged + "\nDone.");
  EXPECT_TRUE(Get("work/FOO.P01") ==
              Message("SB ALL < DL1ABC", "FOO.P01  ", first, "/ex\r\n"));
  EXPECT_TRUE(Get("work/FOO.P02") ==
              Message("SP DL2XYZ < DL1ABC", "FOO.P02  ", second, "/EX"));
  EXPECT_FALSE(Exists("feed.out"));
  EXPECT_FALSE(Exists("KOVEXT.TMP"));
}

// The extractor's own failures end the extraction with their result and the
// text for the sysop, a failed error reply ends the run with 231; the input
// stays for the next run, and the temporary file goes.
TEST_F(ExtractorTest, FailuresEndTheExtraction) {
  const auto parts = EncodeForTest(TestData(12000, 9), "foo", "zip");
  const auto single = EncodeForTest(TestData(100, 9), "one", "txt");
  // A one-part file whose decode is answered to its sender.
  TestPart stripped = single[0];
  for (std::string& line : stripped.lines)
    for (char& ch : line) ch = static_cast<char>(ch & 0x7F);
  const std::string feed = Message("SB ALL @ WW < DL1ABC", "x", Body(parts[0])) +
                           Message("SB ALL @ WW < DL1ABC", "x", Body(single[0]));
  const std::string unopened = "\nFile extractor:\nUnable to open feed.out\n";
  const struct {
    const char* what;
    FileOp op;
    int nth;
    int error;
    const char* name;
    std::string input;
    ResultCode result;
    int endStatus;
    std::string report;
    const char* staged;  // the part in the working directory, or nullptr
  } cases[] = {
      {"input cannot be opened", FileOp::kOpen, 1, EACCES, "feed.out", feed, -2, -1,
       unopened, nullptr},
      // The first open takes the lock, the second reads, the third reads on.
      {"input cannot be opened again", FileOp::kOpen, 3, EACCES, "feed.out", feed, -2, -1,
       unopened, "FOO.P01"},
      {"input cannot be read", FileOp::kRead, 1, EIO, "feed.out", feed, -2, -1,
       "\nFile extractor:\nError reading feed.out\n", nullptr},
      {"temporary file cannot be opened", FileOp::kOpen, 1, EACCES, "KOVEXT.TMP", feed,
       -2, -1, "\nFile extractor:\nUnable to open temporary file for write.\n", nullptr},
      {"temporary file cannot be written", FileOp::kWrite, 1, ENOSPC, "KOVEXT.TMP", feed,
       -1, -1, "\nFile extractor:\nError writing tmpfile.\n", nullptr},
      {"error reply cannot be mailed", FileOp::kOpen, 1, EACCES, "MAIL.IN",
       Message("SB ALL @ WW < DL1ABC", "x", Body(stripped)), kNoErrors, 231, "",
       "ONE.7PL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    std::filesystem::remove("KOVEXT.TMP");
    Put("feed.out", c.input);
    InjectFault(c.op, c.nth, c.error, c.name);
    Outcome outcome = Extract();
    ClearFaults();
    EXPECT_EQ(outcome.result, c.result) << console_;
    EXPECT_EQ(outcome.endStatus, c.endStatus) << console_;
    EXPECT_EQ(reportText_, c.report);
    EXPECT_TRUE(Get("feed.out") == c.input);
    EXPECT_FALSE(Exists("KOVEXT.TMP"));
    EXPECT_EQ(List("work"),
              c.staged ? std::vector<std::string>{c.staged} : std::vector<std::string>());
  }
}

}  // namespace

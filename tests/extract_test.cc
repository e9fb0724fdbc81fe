// The file extractor end to end: kovran INQUIRYFILE reads a file of messages
// as the scanner writes it, runs every 7PLUS part in it through intake and
// dispatch, and deletes the file once it has read it to its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "codec/tables.h"
#include "tests/station.h"

namespace {

const std::string kStart =
    "\nKOVRAN File extractor.\nSearch for 7plus file in feed.out\n";
const std::string kStaged = "Copying.... Read file info.... Attempt to compose.... ";

// One message of the scanner's output: an empty line, the send line, the
// title, the body and "/EX"; "\n" line ends.
std::string FeedMessage(const std::string& sendLine, const std::string& title,
                        const std::vector<std::string>& body, bool end = true) {
  std::string text = "\n" + sendLine + "\n" + title + "\n";
  for (const std::string& line : body) text += line + "\n";
  if (end) text += "/EX\n";
  return text;
}

// The message that the intake is handed (and that is staged): the same
// without the empty line in front.
std::string Staged(const std::string& sendLine, const std::string& title,
                   const std::vector<std::string>& body, bool end = true) {
  return FeedMessage(sendLine, title, body, end).substr(1);
}

// The body of a bulletin that carries |part|: a forwarding line, some words,
// then the code part.
std::vector<std::string> PartBody(const TestPart& part) {
  std::vector<std::string> body = {"R:261222/0412Z @:DB0XYZ.#BAY.DEU.EU", "",
                                   "Here is the next part."};
  body.insert(body.end(), part.lines.begin(), part.lines.end());
  return body;
}

class ExtractTest : public ::testing::Test {
 protected:

  void WriteFeed(const std::string& text) { st_.WriteFile("feed.out", CrLf(text)); }
  RunResult Extract(const std::map<std::string, std::string>& env = {}) {
    return st_.Run({"INQUIRYFILE", "feed.out"}, env);
  }

  Station st_;
};

TEST_F(ExtractTest, BulletinsCarryingAFileAreDecoded) {
  const std::string data = TestData(7000, 3);
  auto parts = EncodeForTest(data, "foo", "zip");
  ASSERT_EQ(parts.size(), 2u);
  WriteFeed("lines outside any message\n" +
            FeedMessage("SB ALL @ WW < DL1ABC", "New tool, part 2", PartBody(parts[1])) +
            FeedMessage("SP DL2XYZ @ DB0XYZ < DL1ABC", "for you", {"no code here"}) +
            FeedMessage("SB ALL @ WW < DL1ABC", "New tool, part 1", PartBody(parts[0])));

  RunResult r = Extract();
  EXPECT_EQ(r.status, 0) << r.console;
  const std::string first = std::string(kBanner) + kStart + "\nFOO.ZIP -> .P02 " +
                            kStaged + "\nFOO.ZIP -> .P01 ";
  EXPECT_EQ(r.console.substr(0, first.size()), first);
  EXPECT_NE(r.console.find("\nDecoding successful! 'foo.zip', 7000 bytes.\n"),
            std::string::npos);
  EXPECT_EQ(r.console.substr(r.console.size() - 6), "\nDone.");
  EXPECT_EQ(st_.ReadFile("converted/foo.zip"), data);
  EXPECT_TRUE(st_.List("work").empty());
  EXPECT_FALSE(st_.Exists("feed.out"));
  EXPECT_FALSE(st_.Exists("KOVEXT.TMP"));
  MailFile mail = st_.Mail();
  ASSERT_EQ(mail.messages.size(), 1u);
  EXPECT_EQ(
      mail.messages[0].body,
      (std::vector<std::string>{"", "Decoding successful! 'foo.zip', 7000 bytes."}));
}

TEST_F(ExtractTest, OnePartFileIsDecodedAtOnce) {
  const std::string data = TestData(300, 4);
  auto parts = EncodeForTest(data, "tiny", "txt");
  ASSERT_EQ(parts.size(), 1u);
  WriteFeed(FeedMessage("SP DL2XYZ @ DB0XYZ < DL1ABC", "tiny", PartBody(parts[0])));
  RunResult r = Extract();
  EXPECT_EQ(r.status, 0) << r.console;
  const std::string start =
      std::string(kBanner) + kStart + "\nTINY.TXT -> .7PL " + kStaged;
  EXPECT_EQ(r.console.substr(0, start.size()), start);
  EXPECT_EQ(st_.ReadFile("converted/tiny.txt"), data);
}

// The message as the intake sees it: the send line without its "@" part,
// and the title rebuilt from the header's name, the part and the tag.
TEST_F(ExtractTest, MessageIsStagedWithRebuiltSendLineAndTitle) {
  auto parts = EncodeForTest(TestData(12000, 5), "foo", "zip");
  const struct {
    const char* sendLine;
    const char* title;
    const char* rebuiltSend;
    const char* rebuiltTitle;
  } cases[] = {
      {"SB ALL @ WW < DL1ABC", "Another name.zip (2/3)", "SB ALL < DL1ABC", "FOO.P02  "},
      {"sp dl2xyz @ db0xyz.#bay.deu.eu < dl1abc", "SUB\\foo.p02 <+KOVRAN",
       "sp dl2xyz < dl1abc", "SUB\\FOO.P02  <+KOVRAN"},
      {"ST LONGCALL1 @ WW <  DL1ABCDEF", "SUB/BAR.P02 x", "ST LONGCA < DL1ABC",
       "FOO.P02  "},
      {"SP USER1 < DL1ABC", "   ", "SP USER1 < DL1ABC", "FOO.P02  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    st_.Remove("work");
    st_.MakeDir("work");
    WriteFeed(FeedMessage(c.sendLine, c.title, PartBody(parts[1])));
    RunResult r = Extract();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console,
              std::string(kBanner) + kStart + "\nFOO.ZIP -> .P02 " + kStaged + "\nDone.");
    EXPECT_EQ(st_.ReadFile("work/FOO.P02"),
              CrLf(Staged(c.rebuiltSend, c.rebuiltTitle, PartBody(parts[1]))));
    EXPECT_EQ(st_.List("work").size(), 1u);
    EXPECT_FALSE(st_.Exists("feed.out"));
  }
}

// Messages that are not taken, each followed by the line it leaves the scan
// at; the part at the end is still found.
TEST_F(ExtractTest, MessagesThatAreNotTaken) {
  auto parts = EncodeForTest(TestData(12000, 6), "foo", "zip");
  const std::string& header = parts[2].lines[0];
  std::string zeroPart = header;
  zeroPart.replace(8, 3, "000");
  std::string badNumbers = header;
  badNumbers.replace(8, 3, "abc");
  WriteFeed(
      // Sent by this server itself, and a copy of a message.
      FeedMessage("SP DL1ABC @ DB0XYZ < TEST1", "FOO.P01 <+KOVRAN", {parts[0].lines[0]}) +
      FeedMessage("SB ALL @ WW < DL1ABC", "CP DL2XYZ: FOO.P01", {parts[0].lines[0]}) +
      // An empty message, send lines without receiver or sender.
      FeedMessage("SB ALL @ WW < DL1ABC", "/ex", {}) +
      FeedMessage("SP ALL @ WW <", "FOO.P01", {parts[0].lines[0]}) +
      FeedMessage("SP < DL1ABC", "FOO.P01", {parts[0].lines[0]}) +
      FeedMessage("XP ALL < DL1ABC", "FOO.P01", {parts[0].lines[0]}) +
      // No header; numbers that cannot be read; a part number of 0, which
      // the intake refuses without mailing.
      FeedMessage("SB ALL @ WW < DL1ABC", "FOO.P01", {"just text"}) +
      FeedMessage("SB ALL @ WW < DL1ABC", "FOO.P01", {badNumbers}) +
      FeedMessage("SB ALL @ WW < DL1ABC", "FOO.P00", {zeroPart, "/EX"}) +
      FeedMessage("SB ALL @ WW < DL1ABC", "FOO.P03", PartBody(parts[2])));

  RunResult r = Extract();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, std::string(kBanner) + kStart + "\nFOO.ZIP -> .P00 " +
                           "Copying.... Read file info.... \n7PLUS header corrupted.\n"
                           "Please resend.\n" +
                           "\nFOO.ZIP -> .P03 " + kStaged + "\nDone.");
  EXPECT_EQ(st_.List("work"), std::vector<std::string>{"FOO.P03"});
  EXPECT_FALSE(st_.Exists("mail/MAIL.IN"));
  EXPECT_FALSE(st_.Exists("feed.out"));
}

// Parts in the working directory, or the file itself there, are not taken
// again: a second read of the same input stages nothing.
TEST_F(ExtractTest, SameInputTwice) {
  auto parts = EncodeForTest(TestData(12000, 7), "foo", "zip");
  const std::string feed = FeedMessage("SB ALL @ WW < DL1ABC", "x", PartBody(parts[0])) +
                           FeedMessage("SB ALL @ WW < DL1ABC", "x", PartBody(parts[2]));
  WriteFeed(feed);
  RunResult r = Extract();
  EXPECT_EQ(r.status, 0);
  const std::string staged = *st_.ReadFile("work/FOO.P01");

  WriteFeed(feed);
  r = Extract();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, std::string(kBanner) + kStart +
                           "\nFOO.ZIP -> .P01 Already receive." +
                           "\nFOO.ZIP -> .P03 Already receive.\nDone.");
  EXPECT_EQ(st_.List("work"), (std::vector<std::string>{"FOO.P01", "FOO.P03"}));
  EXPECT_EQ(st_.ReadFile("work/FOO.P01"), staged);
  EXPECT_FALSE(st_.Exists("feed.out"));

  st_.WriteFile("work/foo.zip", "left here");
  WriteFeed(FeedMessage("SB ALL @ WW < DL1ABC", "x", PartBody(parts[1])));
  r = Extract();
  EXPECT_EQ(r.console,
            std::string(kBanner) + kStart + "\nFOO.ZIP -> .P02 Already received.\nDone.");
  EXPECT_FALSE(st_.Exists("work/FOO.P02"));
}

TEST_F(ExtractTest, LastMessageWithoutEnd) {
  auto parts = EncodeForTest(TestData(12000, 8), "foo", "zip");
  WriteFeed(FeedMessage("SB ALL @ WW < DL1ABC", "x", PartBody(parts[1]), false));
  RunResult r = Extract();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console,
            std::string(kBanner) + kStart + "\nFOO.ZIP -> .P02 " + kStaged + "\nDone.");
  EXPECT_EQ(st_.ReadFile("work/FOO.P02"),
            CrLf(Staged("SB ALL < DL1ABC", "FOO.P02  ", PartBody(parts[1]), false)));
  EXPECT_FALSE(st_.Exists("feed.out"));
}

TEST_F(ExtractTest, MissingInputIsNoError) {
  RunResult r = Extract();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBanner);
  EXPECT_FALSE(st_.Exists("mail/MAIL.IN"));
}

// Failures end the extraction early with the input kept for the next run;
// the sysop is told of the extractor's own failures, and a mail file that
// fails ends the run with 255.
TEST_F(ExtractTest, FailuresKeepTheInput) {
  auto parts = EncodeForTest(TestData(12000, 9), "foo", "zip");
  auto single = EncodeForTest(TestData(100, 9), "one", "txt");
  const std::string feed = FeedMessage("SB ALL @ WW < DL1ABC", "x", PartBody(parts[0])) +
                           FeedMessage("SB ALL @ WW < DL1ABC", "x", PartBody(single[0]));
  const std::string part = "\nFOO.ZIP -> .P01 ";
  const struct {
    const char* what;
    const char* faults;
    int status;
    std::string console;  // after the start lines
    std::string report;   // the report's text, empty: no mail
    bool staged;          // FOO.P01 is in the working directory
  } cases[] = {
      {"input cannot be opened", "open:1:EACCES:feed.out", 0,
       "\nFile extractor:\nUnable to open feed.out\n",
       "\nFile extractor:\nUnable to open feed.out\n", false},
      {"input cannot be opened again", "open:3:EACCES:feed.out", 0,
       part + kStaged + "\nFile extractor:\nUnable to open feed.out\n",
       "\nFile extractor:\nUnable to open feed.out\n", true},
      {"input cannot be read", "read:1:EIO:feed.out", 0,
       "\nFile extractor:\nError reading feed.out\n",
       "\nFile extractor:\nError reading feed.out\n", false},
      {"temporary file cannot be opened", "open:1:EACCES:KOVEXT.TMP", 0, part,
       "\nFile extractor:\nUnable to open temporary file for write.\n", false},
      {"temporary file cannot be written", "write:1:ENOSPC:KOVEXT.TMP", 0,
       part + "Copying.... ", "\nFile extractor:\nError writing tmpfile.\n", false},
      {"report cannot be mailed", "open:1:EACCES:MAIL.IN", 255,
       part + kStaged + "\nONE.TXT -> .7PL " + kStaged, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.WriteFile("feed.out", CrLf(feed));
    RunResult r = st.Run({"INQUIRYFILE", "feed.out"}, {{"KOVRAN_FAULTS", c.faults}});
    EXPECT_EQ(r.status, c.status);
    const std::string expected = std::string(kBanner) + kStart + c.console;
    if (c.status == 0) {
      EXPECT_EQ(r.console, expected);
    } else {
      EXPECT_EQ(r.console.substr(0, expected.size()), expected);
    }
    EXPECT_EQ(st.ReadFile("feed.out"), CrLf(feed));
    EXPECT_FALSE(st.Exists("KOVEXT.TMP"));
    EXPECT_EQ(st.Exists("work/FOO.P01"), c.staged);
    MailFile mail = st.Mail();
    if (c.report.empty()) {
      EXPECT_TRUE(mail.messages.empty());
    } else {
      ASSERT_EQ(mail.messages.size(), 1u);
      EXPECT_EQ(mail.messages[0].text,
                "#\nSP SYSOP < Kovran\nKovran Report.\n" + c.report + "/EX\n");
    }
  }
}

// The scanner appends to the input under an exclusive lock; the extractor
// waits for it before it reads, and holds its own until the input is gone.
TEST_F(ExtractTest, WaitsForTheLockOfTheScanner) {
  auto parts = EncodeForTest(TestData(12000, 10), "foo", "zip");
  WriteFeed(FeedMessage("SB ALL @ WW < DL1ABC", "x", PartBody(parts[0])));
  int fd = open(st_.Path("feed.out").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  RunResult r;
  std::thread run([&] { r = Extract(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // What the scanner appends while it holds the lock is read too.
  const std::string more =
      CrLf(FeedMessage("SB ALL @ WW < DL1ABC", "x", PartBody(parts[1])));
  ASSERT_EQ(write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  EXPECT_TRUE(st_.List("work").empty());
  flock(fd, LOCK_UN);
  run.join();
  close(fd);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(st_.List("work"), (std::vector<std::string>{"FOO.P01", "FOO.P02"}));
  EXPECT_FALSE(st_.Exists("feed.out"));
}

// A scanner run killed in the middle of its second message left half of it
// at the end of the input, and its record beside it (feed.flk): the
// extractor cuts the half message away before it reads, stages the whole
// part only, and leaves the record of it for the scanner's next run.
TEST_F(ExtractTest, HalfMessageOfAKilledScannerIsCutAway) {
  auto parts = EncodeForTest(TestData(12000, 10), "foo", "zip");
  const std::string whole =
      CrLf(FeedMessage("SB ALL @ WW < DL1ABC", "x", PartBody(parts[0])));
  const std::string next =
      CrLf(FeedMessage("SB ALL @ WW < DL1ABC", "x", PartBody(parts[1])));
  st_.WriteFile("feed.out", whole + next.substr(0, next.size() / 2));
  st_.WriteFile("feed.flk", "0 " + std::to_string(whole.size()) + " 20\r\n" +
                                std::to_string(whole.size()) + " " +
                                std::to_string(whole.size() + next.size()) + " 22\r\n");
  RunResult r = Extract();
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(r.console,
            std::string(kBanner) + kStart + "\nFOO.ZIP -> .P01 " + kStaged + "\nDone.");
  EXPECT_EQ(st_.List("work"), (std::vector<std::string>{"FOO.P01"}));
  EXPECT_FALSE(st_.Exists("feed.out"));
  EXPECT_EQ(st_.ReadFile("feed.flk"), "0 0 20\r\n");
}

}  // namespace

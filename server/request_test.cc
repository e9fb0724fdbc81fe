/*
 * Runs ReadRequest on whole message files and compares the Request it fills with expected fields,
 * one table of cases per test. The fixture works in a temporary directory, and its Read helper
 * writes the given lines to msg.txt, parses them and returns the result code, leaving request_ and
 * reportText_ for the test body. The first two tests demand an accepted message; the last ignores
 * the result and looks at fields set before the body is scanned.
 */
#include "server/request.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/ascii_case.h"
#include "common/temp_dir_for_test.h"
#include "server/server_config.h"

namespace {

// ReadRequest on a message file in a fresh current directory that holds a
// KOVRAN.CFG with the users SYSOP (level 2) and USER1 (level 1).
class ReadRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old directory is saved before the change, since TearDown returns to it while tmp_ still
    // exists.
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(chdir(tmp_.dir().c_str()), 0);
    tmp_.Put("KOVRAN.CFG",
             "TEST1\r\nd/\r\nm/MAIL.IN\r\nw/\r\nc/\r\nSYSOP\r\n0 -1 0\r\n1\r\n"
             "SYSOP 2\r\nUSER1 1\r\n");
    // The configuration is filled by hand, not parsed from KOVRAN.CFG. ReadRequest takes bbsCall
    // as the reply BBS of a message without forwarding lines, hence TEST1 in the expected
    // addresses.
    config_.bbsCall = "TEST1";
    config_.defaultDownload = 1;
  }
  void TearDown() override { ASSERT_EQ(chdir(old_), 0); }

  // Reads the message of |lines| (CR LF line ends); the console is dropped.
  ResultCode Read(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    tmp_.Put("msg.txt", text);
    testing::internal::CaptureStdout();
    // ReadRequest resets the request itself but writes the report text only with a warning, so
    // text from an earlier case would otherwise remain.
    reportText_.clear();
    Outcome outcome = ReadRequest("msg.txt", config_, request_, reportText_);
    testing::internal::GetCapturedStdout();
    // An outcome that ends the run also carries kNoErrors; without this check it would pass for an
    // accepted message.
    EXPECT_FALSE(outcome.endsRun());
    return outcome.result;
  }

  TempDirForTest tmp_;
  char old_[4096];
  ServerConfig config_;
  Request request_;
  std::string reportText_;
};

// What an accepted 7PLUS message leaves in the request for the dispatcher.
TEST_F(ReadRequestTest, AcceptedSevenPlusMessages) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    RequestKind kind;
    // Part 010 is decimal and must match the hexadecimal extension .P0A; the total 012 then gives
    // 12. For .7PL the header check returns before storing a total, so 0 stays.
    int partTotal;
    // Keeps the case of the report line, which is read after the header and not converted to upper
    // case.
    std::string reportedName;
    // The number after 050, or after the extra word in the other form: "050 x 4961" gives 4961.
    int32_t reportedSize;
    // Hexadecimal, from the first bracketed line; lines such as "004 006" before it are skipped.
    uint32_t reportedTime;
  } cases[] = {
      {"error report",
       {"SP KOVRAN < USER1", "FOO.ERR", "R:240517/1200Z @:DB0AB.DEU", " go_text. FOO.ERR",
        " 7PLUS error report: foo.zip 050 10000", "01", "004 006", "[5A1B2C3D]"},
       RequestKind::ErrorReport,
       0,
       "foo.zip",
       10000,
       0x5A1B2C3Du},
      {"error report, line of the other form",
       {"SP KOVRAN < USER1", "foo.err", " go_text. FOO.ERR",
        " 7PLUS error report: FOO.ZIP 050 x 4961", "[1]"},
       RequestKind::ErrorReport,
       0,
       "FOO.ZIP",
       4961,
       1},
      {"correction file",
       {"SP KOVRAN < USER1", "FOO.COR", " go_text. foo.cor"},
       RequestKind::Correction,
       0,
       "",
       0,
       0},
      {"numbered correction file",
       {"SP KOVRAN < USER1", "FOO.c1f", " go_text. FOO.C1F"},
       RequestKind::Correction,
       0,
       "",
       0,
       0},
      {"part of a multi-part file",
       {"SP KOVRAN < USER1", "FOO.P0A",
        " go_7+. 010 of 012 FOO.ZIP      0059000 1400 050 (7PLUS v2.0) x"},
       RequestKind::CodePart,
       12,
       "",
       0,
       0},
      {"one-part file",
       {"SP KOVRAN < USER1", "FOO.7PL",
        " go_7+. 001 of 001 FOO.ZIP      0000100 1400 050 (7PLUS v2.0) x"},
       RequestKind::CodePart,
       0,
       "",
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A refusal stops the whole test here, because the fields below are set only in part; the
    // trace names the case.
    ASSERT_EQ(Read(c.lines), 0);
    EXPECT_EQ(request_.kind, c.kind);
    EXPECT_EQ(request_.name, "FOO");
    EXPECT_EQ(request_.partTotal, c.partTotal);
    EXPECT_EQ(request_.reportedName, c.reportedName);
    EXPECT_EQ(request_.reportedSize, c.reportedSize);
    EXPECT_EQ(request_.reportedTime, c.reportedTime);
    EXPECT_EQ(reportText_, "");
  }
}

// Where the codec's answers go, and what the commands leave for the replies.
TEST_F(ReadRequestTest, AddressesAndCommands) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    // The last forwarding line wins: DB0AB, then DB0CD, gives DB0CD. With the <+KOVRAN marker and
    // a foreign BBS only the reply call changes to KOVRAN; the requester stays.
    std::string reply;      // replyType replyCall @ replyBbs
    std::string requester;  // requesterCall @ requesterBbs
    int partWanted;
    // Stored in upper case with the line feed, the CR LF having been read as one line end.
    std::string partCommand, toCommand;
  } cases[] = {
      {"a user of this BBS",
       {"SP KOVRAN < user1", "foo.zip", "x"},
       "SP USER1 @ TEST1",
       "USER1 @ TEST1",
       0,
       "",
       ""},
      {"forwarded",
       {"SP KOVRAN < USER1", "FOO.ZIP", "R:1 @:DB0AB.DEU", "R:2 @DB0CD", "x"},
       "SP USER1 @ DB0CD",
       "USER1 @ DB0CD",
       0,
       "",
       ""},
      {"another server of this kind",
       {"SP KOVRAN < DB0AB", "FOO.ZIP <+KOVRAN", "R:1 @:DB0AB.DEU", "x"},
       "SP KOVRAN @ DB0AB",
       "DB0AB @ DB0AB",
       0,
       "",
       ""},
      {"the marker from our own BBS",
       {"SP KOVRAN < USER1", "FOO.ZIP <+KOVRAN", "x"},
       "SP USER1 @ TEST1",
       "USER1 @ TEST1",
       0,
       "",
       ""},
      {"redirected part",
       {"SP KOVRAN < SYSOP", "FOO.ZIP", "kovran part 0x1a", "Kovran To sb all @ ww"},
       "SB ALL @ WW",
       "SYSOP @ TEST1",
       26,
       "KOVRAN PART 0X1A\n",
       "KOVRAN TO SB ALL @ WW\n"},
      {"commands after the 7PLUS header are not read",
       {"SP KOVRAN < SYSOP", "FOO.ZIP", " go_text. FOO.ZIP", "KOVRAN PART 2"},
       "SP SYSOP @ TEST1",
       "SYSOP @ TEST1",
       0,
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Read(c.lines), 0);
    EXPECT_EQ(request_.kind, RequestKind::FileRequest);
    EXPECT_EQ(request_.replyType + " " + request_.replyCall + " @ " + request_.replyBbs,
              c.reply);
    EXPECT_EQ(request_.requesterCall + " @ " + request_.requesterBbs, c.requester);
    EXPECT_EQ(request_.partWanted, c.partWanted);
    EXPECT_EQ(request_.partCommand, c.partCommand);
    EXPECT_EQ(request_.toCommand, c.toCommand);
  }
}

// The body "x" holds no 7PLUS header, so the part, correction and error report cases are refused,
// yet their title fields are already filled.
TEST_F(ReadRequestTest, FileWordAndKind) {
  const struct {
    const char* title;
    RequestKind kind;
    // Both CP prefixes, the drive and leading separators go; inner separators stay as written.
    // LONGFILENAME.TEXT is cut to eight characters and a three-letter extension, and "more" lies
    // beyond the file word.
    std::string subDir, name, ext;
  } cases[] = {
      {"foo.p0a", RequestKind::CodePart, "", "FOO", ".P0A"},
      {"FOO.P0G", RequestKind::FileRequest, "", "FOO", ".P0G"},
      {"FOO.c1f", RequestKind::Correction, "", "FOO", ".C1F"},
      {"foo.err", RequestKind::ErrorReport, "", "FOO", ".ERR"},
      {"README", RequestKind::FileRequest, "", "README", ""},
      {"CP DL1AB: CP DB0X:  \\SUB\\DEEP\\FOO.ZIP", RequestKind::FileRequest,
       "SUB\\DEEP\\", "FOO", ".ZIP"},
      {"C:\\\\SUB/LONGFILENAME.TEXT more", RequestKind::FileRequest, "SUB/", "LONGFILE",
       ".TEX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Read({"SP KOVRAN < USER1", c.title, "x"});
    EXPECT_EQ(request_.kind, c.kind);
    EXPECT_EQ(request_.subDir, c.subDir);
    EXPECT_EQ(request_.name, c.name);
    EXPECT_EQ(request_.ext, c.ext);
    // The title keeps what the file word loses, prefixes and trailing words included.
    EXPECT_EQ(request_.title, UpperAscii(c.title));
  }
}

}  // namespace

// The intake of a request message as the host hands it over: every refusal
// with its console message, the error reply to the requester and the report
// to the sysop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/station.h"

namespace {

// The error reply as the requester gets it.
std::string Reply(const std::string& to, const std::string& title,
                  const std::string& result,
                  const std::vector<std::string>& echoes = {}) {
  // |to| is the whole address, such as "USER1 @ TEST1", while the sender after "<" is fixed.
  // |title| and |echoes| are compared as given, so callers pass them the way kovran writes them
  // back, in upper case: a message with "kovran part 0" needs the echo "KOVRAN PART 0".
  std::string text =
      "#\nSP " + to + " < TEST1\nKovran Error.\n\nCommand: " + title + "\n";
  // Nine blanks put each echoed command under the title, because "Command: " is nine characters
  // wide.
  for (const std::string& e : echoes) text += "         " + e + "\n";
  // The results passed in end with their own newline, so the one added here makes the blank line
  // before /EX.
  return text + "\nResult : " + result + "\n/EX\n";
}

// The sysop's report about a request the user may not make.
std::string Unauthorized(const std::string& from, const std::string& title,
                         const std::vector<std::string>& echoes) {
  // Unlike the reply, the report is sent by Kovran to SYSOP with no BBS named, and it carries no
  // result line. |from| has the same "call @ bbs" form as the address in Reply().
  std::string text =
      "#\nSP SYSOP < Kovran\nKovran Report.\n\nWarning: unauthorized request from " +
      from + "\nRequest: " + title + "\n";
  for (const std::string& e : echoes) text += "         " + e + "\n";
  return text + "/EX\n";
}

// This text has its leading newline built in because it appears on the console only: a message
// file refused this way gets no reply. The two texts below are used both on the console, with "\n"
// put before them, and as the result in Reply(), so they start without it.
const std::string kInvalidFile = "\nInvalid argument file. (May be read error.)\n";
const std::string kInvalid31 = "Invalid command, invalid file, or invalid filename.\n";
const std::string kNotFound = "File not found, or unable to open.\n";

// One message file and everything the run must leave behind. Console and mail are compared whole,
// so an extra line or an extra message fails the case.
struct IntakeCase {
  const char* what;
  std::vector<std::string> lines;  // the message file
  // 0 also for a refused request, since it was dealt with by mail; 30 when the message file cannot
  // be taken as a request at all.
  int status;
  std::string console;  // after the banner
  // When a case expects both messages, the reply to the requester comes first and the sysop's
  // report second.
  std::string mail;     // the whole of MAIL.IN, "\n" line ends
};

// Runs each case against |config|. Cases that need other settings than the default go into a call
// of their own.
void RunCases(const std::vector<IntakeCase>& cases,
              const std::vector<std::string>& config = Station::DefaultConfig()) {
  for (const IntakeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new station for each case keeps MAIL.IN from holding the answers of the case before, which
    // the comparison of the whole file depends on.
    Station st(config);
    st.WriteMessage("msg.txt", c.lines);
    RunResult r = st.Run({"msg.txt"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.console, std::string(kBanner) + c.console);
    // A run that sends nothing may leave no MAIL.IN; value_or makes that equal to an empty |mail|.
    // The expected text is written with "\n" and gets its CR LF ends only here.
    EXPECT_EQ(st.ReadFile("mail/MAIL.IN").value_or(""), CrLf(c.mail));
    // The message file of a file request is left where the host put it.
    EXPECT_TRUE(st.Exists("msg.txt"));
  }
}

// A header line without two words before "<" and a call after it, or a missing or blank title,
// ends the run with 30 and no mail. The title of kovran's own error reply is dropped in any case
// of letters, with status 0 and no answer, as answering it would send an error reply about an
// error reply. That comparison sees the title with its leading blank: " Kovran Error." is an
// ordinary request, and the blank is gone from the reply.
TEST(RequestIntake, BrokenMessageFilesEndTheRun) {
  RunCases({
      {"no call after <", {"SP KOVRAN DL1ABC", "FOO.ZIP", "x"}, 30, kInvalidFile, ""},
      {"@ on the header line",
       {"SP KOVRAN @ DB0AB < DL1ABC", "FOO.ZIP", "x"},
       30,
       kInvalidFile,
       ""},
      {"one word before <", {"SP < DL1ABC", "FOO.ZIP", "x"}, 30, kInvalidFile, ""},
      {"no title", {"SP KOVRAN < USER1"}, 30, kInvalidFile, ""},
      {"blank title", {"SP KOVRAN < USER1", "  \t ", "x"}, 30, kInvalidFile, ""},
      {"empty file", {}, 30, kInvalidFile, ""},
      {"our own error reply", {"SP KOVRAN < USER1", "kovran error.", "x"}, 0, "", ""},
      {"our own error reply, upper case",
       {"SP KOVRAN < USER1", "KOVRAN ERROR.", "x"},
       0,
       "",
       ""},
      {"a blank before it makes it a request",
       {"SP KOVRAN < USER1", " Kovran Error.", "x"},
       0,
       "\n" + kNotFound,
       Reply("USER1 @ TEST1", "KOVRAN ERROR.", kNotFound)},
  });
  // This case stands outside the table because RunCases() writes msg.txt for every case and
  // expects it to be there afterwards. A file that cannot be opened has its own console text,
  // different from kInvalidFile.
  Station st;
  RunResult r = st.Run({"missing.txt"});
  EXPECT_EQ(r.status, 30);
  EXPECT_EQ(r.console, std::string(kBanner) + "\nUnable to open argument file.\n");
}

// These requests are refused for their form, which shows in the text: a well-formed name that is
// merely absent gives kNotFound instead. The title needs at least one line after it that is not a
// forwarding line, and ".", ".." and wildcards are refused with either slash and also behind a
// drive letter. A title made only of CP prefixes leaves no file name.
TEST(RequestIntake, RefusedFileWords) {
  RunCases({
      {"title and then nothing",
       {"SP KOVRAN < USER1", "FOO.ZIP"},
       0,
       "\n" + kInvalid31,
       Reply("USER1 @ TEST1", "FOO.ZIP", kInvalid31)},
      {"forwarding lines and then nothing",
       {"SP KOVRAN < USER1", "FOO.ZIP", "R:240517/1200Z @:DB0AB.#BAY.DEU.EU"},
       0,
       "\n" + kInvalid31,
       Reply("USER1 @ DB0AB", "FOO.ZIP", kInvalid31)},
      {"star",
       {"SP KOVRAN < USER1", "*.ZIP", "x"},
       0,
       "\n" + kInvalid31,
       Reply("USER1 @ TEST1", "*.ZIP", kInvalid31)},
      {"question mark",
       {"SP KOVRAN < USER1", "FO?.ZIP", "x"},
       0,
       "\n" + kInvalid31,
       Reply("USER1 @ TEST1", "FO?.ZIP", kInvalid31)},
      {"dot dot",
       {"SP KOVRAN < USER1", "..\\KOVRAN.CFG", "x"},
       0,
       "\n" + kInvalid31,
       Reply("USER1 @ TEST1", "..\\KOVRAN.CFG", kInvalid31)},
      {"dot dot deeper",
       {"SP KOVRAN < USER1", "SUB/../../KOVRAN.CFG", "x"},
       0,
       "\n" + kInvalid31,
       Reply("USER1 @ TEST1", "SUB/../../KOVRAN.CFG", kInvalid31)},
      {"dot dot after a drive",
       {"SP KOVRAN < USER1", "C:..\\X.ZIP", "x"},
       0,
       "\n" + kInvalid31,
       Reply("USER1 @ TEST1", "C:..\\X.ZIP", kInvalid31)},
      {"dot",
       {"SP KOVRAN < USER1", ".\\SUB\\X.ZIP", "x"},
       0,
       "\n" + kInvalid31,
       Reply("USER1 @ TEST1", ".\\SUB\\X.ZIP", kInvalid31)},
      {"only copy prefixes",
       {"SP KOVRAN < USER1", "CP DL1AB: CP DB0X:", "x"},
       0,
       "\n" + kInvalid31,
       Reply("USER1 @ TEST1", "CP DL1AB: CP DB0X:", kInvalid31)},
  });
}

// The reply address takes its BBS from the R: lines directly after the title, cut at the first
// dot, with "@:" and "@" both accepted. In the first case DB0AB is replaced by DB0CD from the
// later line. In the second the bare "R:" ends the block, so DB0XX behind it is ignored and DB0AB
// stays. Without R: lines the BBS is TEST1, as in the other tests.
TEST(RequestIntake, ForwardingLinesNameTheRequestersBbs) {
  RunCases({
      {"the last R: line counts",
       {"SP KOVRAN < user1", "nofile.zip", "R:240517/1200Z @:DB0AB.#BAY.DEU.EU",
        "R:240517/1201Z @DB0CD.DEU", "hello"},
       0,
       "\n" + kNotFound,
       Reply("USER1 @ DB0CD", "NOFILE.ZIP", kNotFound)},
      {"a line of another shape ends them",
       {"SP KOVRAN < USER1", "NOFILE.ZIP", "R:240517/1200Z @:DB0AB.DEU",
        "R:", "R:x @DB0XX"},
       0,
       "\n" + kNotFound,
       Reply("USER1 @ DB0AB", "NOFILE.ZIP", kNotFound)},
  });
}

// A part number that can be read but is out of range, 0 or 300, gets the text about the expected
// part; a missing or unreadable number gets kInvalid31. Refusals for lack of rights add the
// sysop's report, while mistakes in a command, even by the sysop, bring only the reply.
TEST(RequestIntake, Commands) {
  // The echoes have a fixed order, PART before TO, whatever the order in the message; the case
  // with both commands sends them the other way round. In that case the reply also ignores the
  // redirection to ALL @ WW and goes to SYSOP. Under a title like FOO.P01 the same lines are not
  // read as commands, so nothing is echoed and the missing 7PLUS header is the only complaint.
  RunCases({
      {"part above 255",
       {"SP KOVRAN < USER1", "FOO.ZIP", "KOVRAN PART 300"},
       0,
       "\nFile does not contain expected part.\nPlease resend.\n",
       Reply("USER1 @ TEST1", "FOO.ZIP",
             "File does not contain expected part.\nPlease resend.\n",
             {"KOVRAN PART 300"})},
      {"part 0",
       {"SP KOVRAN < USER1", "FOO.ZIP", "kovran part 0"},
       0,
       "\nFile does not contain expected part.\nPlease resend.\n",
       Reply("USER1 @ TEST1", "FOO.ZIP",
             "File does not contain expected part.\nPlease resend.\n",
             {"KOVRAN PART 0"})},
      {"part without number",
       {"SP KOVRAN < USER1", "FOO.ZIP", "KOVRAN PART"},
       0,
       "\n" + kInvalid31,
       Reply("USER1 @ TEST1", "FOO.ZIP", kInvalid31, {"KOVRAN PART"})},
      {"part not a number",
       {"SP KOVRAN < USER1", "FOO.ZIP", "KOVRAN PART xyz"},
       0,
       "\n" + kInvalid31,
       Reply("USER1 @ TEST1", "FOO.ZIP", kInvalid31, {"KOVRAN PART XYZ"})},
      {"redirection by a user",
       {"SP KOVRAN < USER1", "FOO.ZIP", "KOVRAN TO SB ALL @ WW"},
       0,
       "\nOnly sysop are enabled to use the redirection command.\n",
       Reply("USER1 @ TEST1", "FOO.ZIP",
             "Only sysop are enabled to use the redirection command.\n",
             {"KOVRAN TO SB ALL @ WW"}) +
           Unauthorized("USER1 @ TEST1", "FOO.ZIP", {"KOVRAN TO SB ALL @ WW"})},
      {"redirection of an unknown type",
       {"SP KOVRAN < SYSOP", "FOO.ZIP", "KOVRAN TO XX ALL @ WW"},
       0,
       "\nInvalid redirection type.\n",
       Reply("SYSOP @ TEST1", "FOO.ZIP", "Invalid redirection type.\n",
             {"KOVRAN TO XX ALL @ WW"})},
      {"redirection without bbs",
       {"SP KOVRAN < SYSOP", "FOO.ZIP", "KOVRAN TO SB ALL"},
       0,
       "\n" + kInvalid31,
       Reply("SYSOP @ TEST1", "FOO.ZIP", kInvalid31, {"KOVRAN TO SB ALL"})},
      {"the reply goes to the requester, with both commands",
       {"SP KOVRAN < SYSOP", "NOFILE.ZIP", "KOVRAN TO SB ALL @ WW", "KOVRAN PART 2"},
       0,
       "\n" + kNotFound,
       Reply("SYSOP @ TEST1", "NOFILE.ZIP", kNotFound,
             {"KOVRAN PART 2", "KOVRAN TO SB ALL @ WW"})},
      {"download refused by level 0",
       {"SP KOVRAN < NODL", "FOO.ZIP", "KOVRAN PART 2"},
       0,
       "\nYou are not enable to download files, write to sysop to register.\n",
       Reply("NODL @ TEST1", "FOO.ZIP",
             "You are not enable to download files, write to sysop to register.\n",
             {"KOVRAN PART 2"}) +
           Unauthorized("NODL @ TEST1", "FOO.ZIP", {"KOVRAN PART 2"})},
      {"file request refused without any command",
       {"SP KOVRAN < NODL", "CP DL1AB: FOO.ZIP", "hello"},
       0,
       "\nYou are not enable to download files, write to sysop to register.\n",
       Reply("NODL @ TEST1", "CP DL1AB: FOO.ZIP",
             "You are not enable to download files, write to sysop to register.\n") +
           Unauthorized("NODL @ TEST1", "CP DL1AB: FOO.ZIP", {})},
      {"commands in a code part are ordinary lines",
       {"SP KOVRAN < USER1", "FOO.P01", "KOVRAN TO SB ALL @ WW", "KOVRAN PART 300"},
       0,
       "\n7PLUS header not found.\nPlease resend.\n",
       Reply("USER1 @ TEST1", "FOO.P01", "7PLUS header not found.\nPlease resend.\n")},
  });
}

TEST(RequestIntake, DefaultDownloadRightOff) {
  std::vector<std::string> config = Station::DefaultConfig();
  // With this setting at "0" a call that is not listed is refused with the same text as NODL,
  // which is refused under the default settings.
  config[7] = "0";
  RunCases(
      {{"user not listed",
        {"SP KOVRAN < DL9XX", "FOO.ZIP", "x"},
        0,
        "\nYou are not enable to download files, write to sysop to register.\n",
        Reply("DL9XX @ TEST1", "FOO.ZIP",
              "You are not enable to download files, write to sysop to register.\n") +
            Unauthorized("DL9XX @ TEST1", "FOO.ZIP", {})}},
      config);
  config[5] = "S*P";  // reports off: only the reply
  // config[7] is still "0" from above, so the request is refused as before and only the report to
  // the sysop drops out.
  RunCases(
      {{"user not listed, no report",
        {"SP KOVRAN < DL9XX", "FOO.ZIP", "x"},
        0,
        "\nYou are not enable to download files, write to sysop to register.\n",
        Reply("DL9XX @ TEST1", "FOO.ZIP",
              "You are not enable to download files, write to sysop to register.\n")}},
      config);
}

TEST(RequestIntake, SevenPlusHeadersMustMatchTheTitle) {
  const std::string k3 = "7PLUS header not found.\nPlease resend.\n";
  const std::string k5 = "7PLUS header corrupted.\nPlease resend.\n";
  const std::string k7 = "Invalid error report / correction file.\nPlease resend.\n";
  const std::string k28 =
      "Title of the message not relate to the name in the 7+ header.\nPlease resend.\n";
  auto msg = [](const char* title, std::vector<std::string> body) {
    std::vector<std::string> lines = {"SP KOVRAN < USER1", title};
    lines.insert(lines.end(), body.begin(), body.end());
    return lines;
  };
  const char* go = " go_7+. 001 of 003 FOO.ZIP      0010000 1400 050 (7PLUS v2.0) x";
  RunCases({
      {"part without header", msg("FOO.P02", {"hello"}), 0, "\n" + k3,
       Reply("USER1 @ TEST1", "FOO.P02", k3)},
      {"part number differs", msg("FOO.P02", {go}), 0, "\n" + k28,
       Reply("USER1 @ TEST1", "FOO.P02", k28)},
      {"name differs", msg("BAR.P01", {go}), 0, "\n" + k28,
       Reply("USER1 @ TEST1", "BAR.P01", k28)},
      {"part beyond the count", msg("FOO.P04", {" go_7+. 004 of 003 FOO.ZIP 1"}), 0,
       "\n" + k5, Reply("USER1 @ TEST1", "FOO.P04", k5)},
      {"part count 0", msg("FOO.7PL", {" go_7+. 000 of 000 FOO.ZIP 1"}), 0, "\n" + k5,
       Reply("USER1 @ TEST1", "FOO.7PL", k5)},
      {"count beyond 255", msg("FOO.P01", {" go_7+. 001 of 70000 FOO.ZIP 1"}), 0,
       "\n" + k5, Reply("USER1 @ TEST1", "FOO.P01", k5)},
      // Read into 64 bits and cut to 32 on every machine: part 1 of 3 here,
      // so this part of the title's number is not the header's.
      {"numbers beyond 32 bits", msg("FOO.P02", {" go_7+. 4294967297 of 4294967299 FOO.ZIP 1"}),
       0, "\n" + k28, Reply("USER1 @ TEST1", "FOO.P02", k28)},
      {"garbage header", msg("FOO.P01", {" go_7+. \x01\xff\xfe"}), 0, "\n" + k5,
       Reply("USER1 @ TEST1", "FOO.P01", k5)},
      {"correction without header", msg("FOO.COR", {"x"}), 0, "\n" + k3,
       Reply("USER1 @ TEST1", "FOO.COR", k3)},
      {"correction of another file", msg("FOO.COR", {" go_text. BAR.COR"}), 0, "\n" + k28,
       Reply("USER1 @ TEST1", "FOO.COR", k28)},
      {"correction with a wrong extension", msg("FOO.C01", {" go_text. FOO.ZIP"}), 0,
       "\n" + k5, Reply("USER1 @ TEST1", "FOO.C01", k5)},
      {"error report of another file", msg("FOO.ERR", {" go_text. BAR.ERR"}), 0,
       "\n" + k28, Reply("USER1 @ TEST1", "FOO.ERR", k28)},
      {"error report with a blank line after its header",
       msg("FOO.ERR",
           {" go_text. FOO.ERR", "", "7PLUS error report: FOO.ZIP 050 10000", "[1]"}),
       0, "\n" + k7, Reply("USER1 @ TEST1", "FOO.ERR", k7)},
      {"error report without time stamp",
       msg("FOO.ERR",
           {" go_text. FOO.ERR", "7PLUS error report: FOO.ZIP 050 10000", "01"}),
       0, "\n" + k7, Reply("USER1 @ TEST1", "FOO.ERR", k7)},
      {"error report naming a path",
       msg("FOO.ERR",
           {" go_text. FOO.ERR", "7PLUS error report: ..\\KOVRAN.CFG 050 100", "[5A1B]"}),
       0, "\n" + k7, Reply("USER1 @ TEST1", "FOO.ERR", k7)},
      {"error report naming a file elsewhere",
       msg("FOO.ERR",
           {" go_text. FOO.ERR", "7PLUS error report: C:FOO.ZIP 050 100", "[5A1B]"}),
       0, "\n" + k7, Reply("USER1 @ TEST1", "FOO.ERR", k7)},
  });
}

TEST(RequestIntake, BadInputNeverCrashes) {
  // The length is given because the string would otherwise end at the NUL and the case would test
  // plain "FOO". The header line with a NUL in the table below passes its 18 bytes for the same
  // reason.
  std::string nul("FOO\0.ZIP", 8);
  std::string garbage;
  // 131 is odd, so every 256 steps run through all byte values once, NUL, CR and LF included; the
  // third byte is already a CR (2 * 131 + 7 = 269, less 256 is 13). The bytes are the same in
  // every run, so a failure can be repeated.
  for (int i = 0; i < 3000; ++i) garbage += static_cast<char>((i * 131 + 7) & 0xFF);
  // These cases have no expected mail text; the loop below checks only the number of messages and
  // their titles. The long command line comes from SYSOP with a valid type and a BBS, which leaves
  // the 300-character addressee as the reason for its refusal.
  const struct {
    const char* what;
    std::vector<std::string> lines;
    int status;
    std::string console;  // after the banner
  } cases[] = {
      {"title of 500 characters",
       {"SP KOVRAN < USER1", std::string(500, 'A'), "x"},
       0,
       "\n" + kNotFound},
      {"body line of 10 kB",
       {"SP KOVRAN < USER1", "FOO.P01", std::string(10000, 'k')},
       0,
       "\n7PLUS header not found.\nPlease resend.\n"},
      {"header line of 10 kB", {std::string(10000, 'S'), "FOO.ZIP", "x"}, 30, kInvalidFile},
      {"NUL in the title", {"SP KOVRAN < USER1", nul, "x"}, 0, "\n" + kNotFound},
      {"NUL in the header line",
       {std::string("SP KOVRAN\0 < USER1", 18), "FOO.ZIP", "x"},
       30,
       kInvalidFile},
      {"binary garbage", {garbage}, 30, kInvalidFile},
      {"garbage after a good start",
       {"SP KOVRAN < USER1", "FOO.ERR", garbage, garbage},
       0,
       "\n7PLUS header not found.\nPlease resend.\n"},
      {"long command line",
       {"SP KOVRAN < SYSOP", "FOO.ZIP",
        "KOVRAN TO SB " + std::string(300, 'Z') + " @ WW"},
       0,
       "\n" + kInvalid31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    // A file that no case asks for, compared after the run to show that bad input did not alter
    // the download directory.
    st.WriteFile("download/keep.zip", "keep");
    st.WriteMessage("msg.txt", c.lines);
    // Taken from the disk after WriteMessage(), so the later comparison covers the exact bytes
    // kovran was given, line ends included.
    std::string before = *st.ReadFile("msg.txt");
    RunResult r = st.Run({"msg.txt"});
    // Checked apart from the status, so that death by a signal is reported as such, together with
    // what the run wrote to its error output.
    EXPECT_FALSE(r.signaled) << r.errors;
    EXPECT_EQ(r.status, c.status) << r.console;
    EXPECT_EQ(r.console, std::string(kBanner) + c.console);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(st.ReadFile("msg.txt"), before);
    EXPECT_EQ(st.ReadFile("download/keep.zip"), "keep");
    MailFile mail = st.Mail();
    // Text outside a whole message would show up here, for instance if a NUL or a line end from
    // the input had broken the framing of the reply.
    EXPECT_EQ(mail.stray, "");
    // A refused request gets its one error reply; a broken file none.
    EXPECT_EQ(mail.messages.size(), c.status == 0 ? 1u : 0u);
    // The title must be the fixed one even when the request's own title was 500 characters long or
    // held a NUL.
    for (const MailMessage& m : mail.messages) EXPECT_EQ(m.title, "Kovran Error.");
  }
}

}  // namespace

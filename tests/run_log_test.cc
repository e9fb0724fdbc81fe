// The log of kovran's runs as the sysop reads it: the lines that reach a
// system log socket of the test's own (KOVRAN_LOG_SOCKET), one per run, with
// their priority, and the file form. A log that cannot be written leaves a
// run exactly as one without a log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "codec/metafile.h"
#include "codec/tables.h"
#include "common/dos_file.h"
#include "common/log_socket_for_test.h"
#include "common/temp_dir_for_test.h"
#include "tests/code_part_message.h"
#include "tests/message_base.h"
#include "tests/station.h"
#include "tests/two_stations.h"

namespace {

// Facility daemon and the severities.
constexpr int kErr = 3 * 8 + 3;
// A syslog priority is the facility times 8 plus the severity. Facility 3 gives 24, so a warning
// is 24 + 4 = 28, and the smaller number is the graver one: kErr is 27, kInfo is 30.
constexpr int kWarning = 3 * 8 + 4;
constexpr int kNotice = 3 * 8 + 5;
constexpr int kInfo = 3 * 8 + 6;

// A line without the time taken at its end, which depends on the machine.
std::string WithoutTime(const std::string& message) {
  // Anchored at the end, so a number of ms or s elsewhere in the text stays. The expression is
  // static because building a regex is costly and this runs for each line compared.
  static const std::regex taken(", [0-9]+ (ms|s)$");
  return std::regex_replace(message, taken, "");
}

// Fixture of the log tests. Logged runs a program against the socket and gives back the raw lines,
// LineOf narrows that to the one line a kovran run should leave, and Send wraps LineOf for a
// message that carries a code part. Each passes through Logged, so last_ holds the result of the
// latest such run; a run started straight with Station::Run leaves last_ alone.
class RunLogTest : public ::testing::Test {
 protected:
  // Runs |program| in |st| with the log on the socket; its lines.
  std::vector<LogLineForTest> Logged(const Station& st, const std::vector<std::string>& args,
                                     std::map<std::string, std::string> env = {},
                                     std::string_view program = {}) {
    // emplace does not replace a key that is there already, so a caller's own value wins over the
    // one of the socket.
    for (const auto& [key, value] : log_.Env()) env.emplace(key, value);
    // Kept for tests that expect no line: they look at last_.status, since a run that broke early
    // could leave the log just as empty.
    last_ = st.Run(args, env, program);
    // Tests call this run after run and count the lines afresh, so they rely on getting only what
    // has come in since the call before.
    std::vector<LogLineForTest> lines = log_.Lines();
    for (const LogLineForTest& line : lines) {
      EXPECT_TRUE(line.parsed) << line.datagram;
      EXPECT_GT(line.pid, 0);
    }
    return lines;
  }
  // The one line of a run of kovran, without its time; |priority| checked.
  std::string LineOf(const Station& st, const std::vector<std::string>& args,
                     int priority = kInfo, std::map<std::string, std::string> env = {}) {
    std::vector<LogLineForTest> lines = Logged(st, args, env);
    // Checked before lines[0] is touched. ADD_FAILURE is used since the ASSERT macros return
    // without a value and do not compile in a function that returns a string; the empty string
    // then fails the caller's comparison too. The console output is added to show what the run did
    // instead.
    if (lines.size() != 1) {
      ADD_FAILURE() << lines.size() << " lines for " << args[0] << "\n" << last_.console;
      return "";
    }
    EXPECT_EQ(lines[0].ident, "kovran");
    EXPECT_EQ(lines[0].priority, priority) << lines[0].message;
    // The time must be there before WithoutTime takes it off; otherwise a line that lacks it would
    // compare equal and nobody would notice.
    EXPECT_TRUE(std::regex_search(lines[0].message, std::regex(", [0-9]+ ms$")))
        << lines[0].message;
    return WithoutTime(lines[0].message);
  }
  // A message from |from| with |title| and |body|, handed over as msg.txt.
  static std::vector<std::string> Message(const std::string& from, const std::string& title,
                                          const std::vector<std::string>& body = {""}) {
    // The send line comes first and the title second, then the body. By default the body is one
    // empty line.
    std::vector<std::string> lines = {"SP KOVRAN < " + from, title};
    lines.insert(lines.end(), body.begin(), body.end());
    return lines;
  }
  // Hands |part| over as msg.txt, as if |from| had mailed it, and returns the line of that run.
  // What an earlier part left in the work directory is still there, so the order of the calls
  // decides what is expected.
  std::string Send(const Station& st, const std::string& from, const TestPart& part,
                   int priority = kInfo) {
    st.WriteMessage("msg.txt", CodePartMessage(part, {.from = from}));
    return LineOf(st, {"msg.txt"}, priority);
  }

  // Must stay declared before log_, whose initializer asks it for a path. Members are destroyed in
  // reverse order, so the socket also goes before its directory.
  TempDirForTest tmp_;
  LogSocketForTest log_{tmp_.Path("log.sock")};
  RunResult last_;
};

// A refusal counts as a run that went well: the error replies are expected at info priority with
// status 0, just like the files sent.
TEST_F(RunLogTest, RequestsServedAndRefused) {
  Station st;
  st.WriteFile("download/FOO.TXT", "hello\r\n");
  // The sizes in the lines follow from kPartSize, which is 4960: 2 * 4960 + 10 = 9930 bytes, so
  // the third part holds only 10 bytes.
  st.WriteFile("download/BIG.BIN", std::string(2 * kPartSize + 10, 'b'));
  const struct {
    // What is handed over as msg.txt. The station after the @ in the expected line is TEST1 unless
    // the body has an R: line: with @:DB0ABC the same USER1 is logged, and answered, as USER1 @
    // DB0ABC. A KOVRAN TO line changes only where the file goes, not who is named as asking.
    std::vector<std::string> message;
    std::string line;
  } cases[] = {
      {Message("USER1", "FOO.TXT"),
       "request from USER1 @ TEST1 \"FOO.TXT\": sent download/FOO.TXT, 7 bytes in 1 "
       "part, to USER1 @ TEST1; status 0"},
      {Message("USER1", "BIG.BIN"),
       "request from USER1 @ TEST1 \"BIG.BIN\": sent download/BIG.BIN, 9930 bytes in 3 "
       "parts, to USER1 @ TEST1; status 0"},
      {Message("USER1", "BIG.BIN", {"KOVRAN PART 2"}),
       "request from USER1 @ TEST1 \"BIG.BIN\": sent part 2 of download/BIG.BIN, 9930 "
       "bytes in 3 parts, to USER1 @ TEST1; status 0"},
      {Message("SYSOP", "FOO.TXT", {"KOVRAN TO SP KOVRAN @ STNB"}),
       "request from SYSOP @ TEST1 \"FOO.TXT\": sent download/FOO.TXT, 7 bytes in 1 "
       "part, to KOVRAN @ STNB; status 0"},
      {Message("USER1", "BAR.TXT"),
       "request from USER1 @ TEST1 \"BAR.TXT\": error reply 2 mailed (File not found, "
       "or unable to open.); status 0"},
      {Message("NODL", "FOO.TXT"),
       "request from NODL @ TEST1 \"FOO.TXT\": error reply 30 mailed (You are not enable "
       "to download files, write to sysop to register.); report to SYSOP mailed; status 0"},
      {Message("USER1", "FOO.TXT", {"R:240101/1200Z @:DB0ABC.#BAY.DEU.EU", ""}),
       "request from USER1 @ DB0ABC \"FOO.TXT\": sent download/FOO.TXT, 7 bytes in 1 "
       "part, to USER1 @ DB0ABC; status 0"},
      // Control bytes of the title as the mail has them.
      {Message("USER1", "foo.txt \x07ring\x1b"),
       "request from USER1 @ TEST1 \"FOO.TXT ?RING?\": sent download/FOO.TXT, 7 bytes in "
       "1 part, to USER1 @ TEST1; status 0"},
      {Message("USER1", "KOVRAN ERROR: whatever"),
       "request: a returned error reply, not answered; status 0"},
  };
  // One station serves the cases in turn and nothing is cleared between them, so a line must not
  // depend on the requests before it. The title, message[1], tells which case failed.
  for (const auto& c : cases) {
    st.WriteMessage("msg.txt", c.message);
    EXPECT_EQ(LineOf(st, {"msg.txt"}), c.line) << c.message[1];
  }
}

// Each failure here is expected at error priority, and the line has to name the reason, not just
// the status.
TEST_F(RunLogTest, RunsThatFailSayWhy) {
  Station st;
  EXPECT_EQ(LineOf(st, {"nothing.txt"}, kErr),
            "request: message file nothing.txt cannot be read, or has no send line and "
            "title; status 30");
  // Goes through Logged and not LineOf, because LineOf reads args[0] for its failure text and
  // there are no arguments here.
  std::vector<LogLineForTest> lines = Logged(st, {});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(WithoutTime(lines[0].message), "no arguments; status 30");
  EXPECT_EQ(lines[0].priority, kErr);
  EXPECT_EQ(LineOf(st, {"INQUIRYFILE"}, kErr), "INQUIRYFILE: no file named; status 30");

  // A configuration of a single line is too short to be read. No msg.txt is written in this
  // station either, yet the line must blame KOVRAN.CFG, so the configuration is judged before the
  // message file.
  Station broken({"TEST1"});
  EXPECT_EQ(LineOf(broken, {"msg.txt"}, kErr),
            "request: KOVRAN.CFG could not be read (kovran --check tells why); status 30");

  Station full;
  full.WriteFile("download/FOO.TXT", "hello\r\n");
  full.WriteMessage("msg.txt", Message("USER1", "FOO.TXT"));
  // The injected fault makes a write to MAIL.IN fail as on a full disk. The result is -27, but an
  // exit status keeps only the low eight bits, so the run ends with 256 - 27 = 229.
  EXPECT_EQ(LineOf(full, {"msg.txt"}, kErr, {{"KOVRAN_FAULTS", "write:1:ENOSPC:MAIL.IN"}}),
            "request from USER1 @ TEST1 \"FOO.TXT\": result -27 (Write error on MAIL.IN); "
            "status 229");
}

TEST_F(RunLogTest, PartsStagedThenDecoded) {
  Station st;
  // 3 * 4960 - 100 = 14780 bytes make three parts. They are sent as 1, 3, 2 to show that the line
  // lists the parts still open and that decoding starts when the last gap closes, not when the
  // highest number arrives.
  auto foo = EncodeForTest(TestData(3 * kPartSize - 100), "foo", "bin");
  EXPECT_EQ(Send(st, "USER1", foo[0]),
            "request from USER1 @ TEST1 \"FOO.P01\": staged work/FOO.P01, part 1 of 3, "
            "waiting for parts 2-3; status 0");
  EXPECT_EQ(Send(st, "USER1", foo[2]),
            "request from USER1 @ TEST1 \"FOO.P03\": staged work/FOO.P03, part 3 of 3, "
            "waiting for part 2; status 0");
  EXPECT_EQ(Send(st, "USER1", foo[1]),
            "request from USER1 @ TEST1 \"FOO.P02\": staged work/FOO.P02, part 2 of 3; "
            "decoded: foo.bin complete, 14780 bytes, in converted/foo.bin; report to "
            "SYSOP mailed; status 0");
  // The log line claims this path, so the file itself is looked up as well.
  ASSERT_TRUE(st.Exists("converted/foo.bin"));

  // A file that fits in one part is titled .7PL rather than .P01 and has nothing to wait for, so a
  // single run both stages and decodes it.
  auto one = EncodeForTest("tiny", "tiny", "txt");
  EXPECT_EQ(Send(st, "USER1", one[0]),
            "request from USER1 @ TEST1 \"TINY.7PL\": staged work/TINY.7PL; decoded: "
            "tiny.txt complete, 4 bytes, in converted/tiny.txt; report to SYSOP mailed; "
            "status 0");
  // The file is there already: it stays in the working directory.
  auto again = EncodeForTest("tiny", "tiny", "txt");
  // The first tiny.txt is still in converted/. The line carries result -2, but the decode itself
  // was complete, so the status stays 0 and the priority info.
  EXPECT_EQ(Send(st, "USER1", again[0]),
            "request from USER1 @ TEST1 \"TINY.7PL\": staged work/TINY.7PL; decoded: "
            "tiny.txt complete, 4 bytes, in work/tiny.txt; result -2 (File 'tiny.txt' "
            "already exist in the converted directory. File was not moved.); report to "
            "SYSOP mailed; status 0");
}

// A decode that leaves lines missing is a warning that names them; its
// error report is mailed, or withheld in ERRORS.BIG.
TEST_F(RunLogTest, DecodeWithLinesMissing) {
  const struct {
    // Put into the configuration as its limits line. With five lines lost, -1 in the middle lets
    // the error report be mailed and 0 has it withheld.
    const char* limits;
    int lost;
    std::string line;
  } cases[] = {
      {"0 -1 0", 5,
       "request from USER1 @ TEST1 \"BAR.P02\": staged work/BAR.P02, part 2 of 2; "
       "decoded: bar.bin, 9913 bytes, 5 lines missing (part/line 2/3 2/4 2/5 2/6 2/7), "
       "kept in work/bar.7mf; error report mailed to USER1 @ TEST1; status 0"},
      {"0 0 0", 5,
       "request from USER1 @ TEST1 \"BAR.P02\": staged work/BAR.P02, part 2 of 2; "
       "decoded: bar.bin, 9913 bytes, 5 lines missing (part/line 2/3 2/4 2/5 2/6 2/7), "
       "kept in work/bar.7mf; error report withheld in work/ERRORS.BIG; report to SYSOP "
       "mailed; status 0"},
      {"0 -1 0", 20,
       "request from USER1 @ TEST1 \"BAR.P02\": staged work/BAR.P02, part 2 of 2; "
       "decoded: bar.bin, 9913 bytes, 20 lines missing (part/line 2/3 2/4 2/5 2/6 2/7 "
       "2/8 2/9 2/10 and 12 more), kept in work/bar.7mf; error report mailed to USER1 @ "
       "TEST1; status 0"},
  };
  // A new station for each case, since the limits are in its configuration and the parts of the
  // case before must not be found in work/.
  for (const auto& c : cases) {
    std::vector<std::string> config = Station::DefaultConfig();
    config[6] = c.limits;
    Station st(config);
    auto bar = EncodeForTest(std::string(2 * kPartSize - 7, 'b'), "bar", "bin");
    bar[1].lines.erase(bar[1].lines.begin() + TestPart::Code(3),
                       bar[1].lines.begin() + TestPart::Code(3 + c.lost));
    EXPECT_EQ(Send(st, "USER1", bar[0]),
              "request from USER1 @ TEST1 \"BAR.P01\": staged work/BAR.P01, part 1 of 2, "
              "waiting for part 2; status 0");
    EXPECT_EQ(Send(st, "USER1", bar[1], kWarning), c.line);
  }
}

// The error report goes to the sending server, which answers it with a
// correction file; the correction completes the file, or leaves a line
// still missing.
TEST_F(RunLogTest, ErrorReportAnsweredAndCorrectionApplied) {
  // Both rounds take the same road: a sends the file, b decodes it with two lines gone and mails
  // an error report, a answers with a correction, b applies it. In the second round b misses one
  // more line than it reported.
  for (bool extraLine : {false, true}) {
    TwoStations road;
    // 3 * 4960 + 700 = 15580 bytes, so four parts, the last one short.
    const std::string data = TestData(3 * kPartSize + 700);
    road.a.WriteFile("download/data.bin", data);
    road.a.WriteMessage("req.txt",
                        {"SP KOVRAN < SYSOP", "DATA.BIN", "KOVRAN TO SP KOVRAN @ STNB"});
    ASSERT_EQ(road.a.Run({"req.txt"}).status, 0);
    std::vector<MailMessage> parts = road.a.Mail().messages;
    // The mail is read first and then removed, so that the next look into MAIL.IN finds only the
    // one answer and not the four parts again.
    road.a.Remove("mail/MAIL.IN");
    ASSERT_EQ(parts.size(), 4u);
    parts[0] = WithoutCodeLines(parts[0], {4, 79});
    for (size_t i = 0; i < parts.size(); ++i) {
      road.b.WriteMessage("msg.txt", Delivered(parts[i], road.callA));
      std::vector<LogLineForTest> lines = Logged(road.b, {"msg.txt"});
      ASSERT_EQ(lines.size(), 1u);
      // The first three parts are only staged. The fourth completes the set and starts the decode,
      // so its line alone is checked in full.
      if (i == 3) {
        EXPECT_EQ(WithoutTime(lines[0].message),
                  "request from STNA @ STNA \"DATA.P04 <+KOVRAN\": staged work/DATA.P04, "
                  "part 4 of 4; decoded: data.bin, 15580 bytes, 2 lines missing "
                  "(part/line 1/4 1/79), kept in work/data.7mf; error report mailed to "
                  "KOVRAN @ STNA; status 0");
        EXPECT_EQ(lines[0].priority, kWarning);
      }
    }
    std::vector<MailMessage> report = road.b.Mail().messages;
    road.b.Remove("mail/MAIL.IN");
    ASSERT_EQ(report.size(), 1u);
    // The report goes back to the station that sent the file, which still has download/data.bin
    // and can make the correction from it.
    road.a.WriteMessage("msg.txt", Delivered(report[0], road.callB));
    EXPECT_EQ(LineOf(road.a, {"msg.txt"}),
              "request from STNB @ STNB \"DATA.ERR <+KOVRAN\": answered with 1 "
              "correction file made from download/data.bin, 15580 bytes, to KOVRAN @ "
              "STNB; status 0");
    std::vector<MailMessage> answer = road.a.Mail().messages;
    ASSERT_EQ(answer.size(), 1u);

    // Done after the answer was made, so the correction knows nothing of this line.
    if (extraLine) {
      // A line that the correction does not carry is missing too.
      auto meta = DosFile::Open(road.b.Path("work/data.7mf"), OpenMode::kUpdate,
                                FileKind::kBinary);
      ASSERT_TRUE(meta);
      MetaIndex index;
      ASSERT_EQ(ReadMetaIndex(*meta, &index), 0);
      index.SetMissing(index.linesPerPart + 10);
      // The count is stored beside the marks and has to be raised with them, or the index would
      // contradict itself.
      ++index.missingCount;
      ASSERT_EQ(WriteMissingLines(*meta, index, MissingLinesMode::IndexMode), 0);
      // Closed and checked before the next run opens the same file, so that run sees the changed
      // index.
      ASSERT_TRUE(meta->Close());
    }
    road.b.WriteMessage("msg.txt", Delivered(answer[0], road.callA));
    // Two lines are restored in both rounds. With the extra line one is left, so the file stays in
    // work/ and the line is a warning with result -16, though the status is still 0.
    EXPECT_EQ(LineOf(road.b, {"msg.txt"}, extraLine ? kWarning : kInfo),
              extraLine ? "request from STNA @ STNA \"DATA.COR <+KOVRAN\": correction "
                          "applied to work/data.7mf, 2 lines restored: data.bin, 15580 "
                          "bytes, 1 line still missing (part/line 2/10), kept in "
                          "work/data.7mf; result -16 (Correction not successful.); "
                          "status 0"
                        : "request from STNA @ STNA \"DATA.COR <+KOVRAN\": correction "
                          "applied to work/data.7mf, 2 lines restored: data.bin "
                          "complete, 15580 bytes, in converted/data.bin; report to SYSOP "
                          "mailed; status 0");
  }
}

// The queue is emptied one file at a time, the lower number first: MAIL.002 goes before MAIL.005,
// which waits until the host has taken MAIL.IN.
TEST_F(RunLogTest, ClockWritesALineOnlyWhenItMovedAFile) {
  Station st;
  st.WriteFile("mail/MAIL.002", "two\r\n");
  st.WriteFile("mail/MAIL.005", "five\r\n");
  EXPECT_EQ(LineOf(st, {"KOVRANCLOCK"}),
            "KOVRANCLOCK: mail/MAIL.002 moved to mail/MAIL.IN; status 0");
  // The host has not taken MAIL.IN yet; then nothing is left to move.
  EXPECT_TRUE(Logged(st, {"KOVRANCLOCK"}).empty());
  st.Remove("mail/MAIL.IN");
  // The command is accepted in small letters too, and the log writes it in capitals all the same.
  EXPECT_EQ(LineOf(st, {"kovranclock"}),
            "KOVRANCLOCK: mail/MAIL.005 moved to mail/MAIL.IN; status 0");
  st.Remove("mail/MAIL.IN");
  EXPECT_TRUE(Logged(st, {"KOVRANCLOCK"}).empty());
  // No line must mean that there was nothing to do, not that the run failed.
  EXPECT_EQ(last_.status, 0);

  st.WriteFile("mail/MAIL.007", "seven\r\n");
  EXPECT_EQ(LineOf(st, {"KOVRANCLOCK"}, kErr, {{"KOVRAN_FAULTS", "rename:1:EACCES"}}),
            "KOVRANCLOCK: mail/MAIL.007 could not be moved to mail/MAIL.IN; status 255");
}

// DELETIME names what has waited longer than a day.
TEST_F(RunLogTest, PurgeNamesTransfersWaitingOverADay) {
  Station st;
  // With nothing waiting the line has info priority; further down the same command is expected at
  // notice, because transfers have been waiting.
  EXPECT_EQ(LineOf(st, {"DELETIME", "10"}),
            "DELETIME 10: 0 files deleted from work/; status 0");

  auto foo = EncodeForTest(TestData(3 * kPartSize - 100), "foo", "bin");
  // Parts 1 and 3 only, so FOO waits for part 2.
  Send(st, "USER1", foo[0]);
  Send(st, "USER1", foo[2]);
  auto bar = EncodeForTest(std::string(2 * kPartSize - 7, 'b'), "bar", "bin");
  bar[1].lines.erase(bar[1].lines.begin() + TestPart::Code(3),
                     bar[1].lines.begin() + TestPart::Code(8));
  Send(st, "USER1", bar[0]);
  // Decoded with five lines missing, which leaves bar.7mf in work/ as the thing that waits.
  Send(st, "USER1", bar[1], kWarning);
  auto baz = EncodeForTest(TestData(2 * kPartSize), "baz", "bin");
  Send(st, "USER1", baz[1]);
  // The ages are in seconds. The two parts of FOO are 4 and 3 days old and the log gives the age
  // of the newest, 3 days. None of the waiting files reaches the 10 days of the command, so they
  // are named and not deleted.
  st.SetAge("work/FOO.P01", 4 * 86400);
  st.SetAge("work/FOO.P03", 3 * 86400);
  // Two days and a minute are logged as 2 days: only whole days are given.
  st.SetAge("work/bar.7mf", 2 * 86400 + 60);
  st.SetAge("work/BAZ.P02", 3600);  // waiting, but not for a day yet
  st.WriteFile("work/OLD.TXT", "old");
  st.SetAge("work/OLD.TXT", 30 * 86400);
  st.WriteFile("work/NEW.TXT", "new");
  EXPECT_EQ(LineOf(st, {"DELETIME", "10"}, kNotice),
            "DELETIME 10: 1 file deleted from work/; waiting over a day: FOO (2 of 3 parts, "
            "missing part 2, newest 3 days old), bar.7mf (5 lines missing, 2 days old); "
            "status 0");
  // The line gives only a count, so this shows which file it was.
  EXPECT_FALSE(st.Exists("work/OLD.TXT"));

  EXPECT_EQ(LineOf(st, {"DELETIME", "9"}, kErr),
            "DELETIME 9: bad number of days; status 1");
  EXPECT_EQ(LineOf(st, {"DELETIME"}, kErr), "DELETIME: no number of days; status 1");
}

TEST_F(RunLogTest, ExtractorSumsUpItsMessages) {
  Station st;
  auto foo = EncodeForTest(TestData(2 * kPartSize - 100), "foo", "bin");
  // Wraps a part as the feed has it: a routing line, an empty line, the code and the closing /EX.
  // The routing line is where the DB0XYZ of the expected log comes from. CrLf turns the line ends
  // at the call.
  auto body = [](const TestPart& part) {
    std::string text = "R:261222/0412Z @:DB0XYZ.#BAY.DEU.EU\n\n";
    for (const std::string& line : part.lines) text += line + "\n";
    return text + "/EX\n";
  };
  // The second message has no code in it and must not show in the count.
  st.WriteFile("feed.out", CrLf("\nSB ALL @ WW < DL1ABC\nNew tool, part 1\n" +
                                body(foo[0]) + "\nSB ALL @ WW < DL1ABC\nNo code\nhi\n/EX\n"));
  EXPECT_EQ(LineOf(st, {"INQUIRYFILE", "feed.out"}),
            "INQUIRYFILE feed.out: 1 part staged; status 0");
  // Part 1 comes a second time and is counted as already there; only part 2 is new. It completes
  // the file, so the line names the message that brought it, with its sender DL2XYZ.
  st.WriteFile("feed.out", CrLf("\nSB ALL @ WW < DL1ABC\nNew tool, part 1\n" +
                                body(foo[0]) + "\nSB ALL @ WW < DL2XYZ\nNew tool, part 2\n" +
                                body(foo[1])));
  EXPECT_EQ(LineOf(st, {"INQUIRYFILE", "feed.out"}),
            "INQUIRYFILE feed.out: 1 part staged, 1 already there; FOO.P02 from DL2XYZ @ "
            "DB0XYZ: decoded: foo.bin complete, 9820 bytes, in converted/foo.bin, report "
            "to SYSOP mailed; status 0");
  // Nothing to read: as a clock run that moves nothing, no line.
  EXPECT_TRUE(Logged(st, {"INQUIRYFILE", "feed.out"}).empty());
  EXPECT_EQ(last_.status, 0);
}

TEST_F(RunLogTest, FileForm) {
  Station st;
  st.WriteFile("download/FOO.TXT", "hello\r\n");
  st.WriteMessage("msg.txt", Message("USER1", "FOO.TXT"));
  const std::string path = tmp_.Path("kovran.log");
  // An earlier line that must survive: the log is added to and not written anew.
  tmp_.Put("kovran.log", "earlier line\n");
  ASSERT_EQ(st.Run({"msg.txt"}, {{"KOVRAN_LOG", path}}).status, 0);
  st.WriteMessage("msg.txt", Message("NODL", "FOO.TXT"));
  ASSERT_EQ(st.Run({"msg.txt"}, {{"KOVRAN_LOG", path}}).status, 0);
  std::string text = tmp_.Get("kovran.log");
  // Date and time, process number and time taken differ with each run, so they are replaced before
  // the whole text is compared.
  text = std::regex_replace(text, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} "), "T ");
  text = std::regex_replace(text, std::regex("\\[[0-9]+\\]"), "[P]");
  // Takes the newline into the match and puts it back, so the time goes from the end of each line
  // and not only of the last.
  text = std::regex_replace(text, std::regex(", [0-9]+ ms\n"), "\n");
  EXPECT_EQ(text,
            "earlier line\n"
            "T kovran[P] info: request from USER1 @ TEST1 \"FOO.TXT\": sent "
            "download/FOO.TXT, 7 bytes in 1 part, to USER1 @ TEST1; status 0\n"
            "T kovran[P] info: request from NODL @ TEST1 \"FOO.TXT\": error reply 30 mailed "
            "(You are not enable to download files, write to sysop to register.); report to "
            "SYSOP mailed; status 0\n");
  EXPECT_TRUE(log_.Lines().empty());
}

// Sets the access and the modification time of a file in |st| to |when|.
void SetTime(const Station& st, const std::string& name, time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, st.Path(name).c_str(), times, 0), 0) << name;
}

// One kind of run, set up the same in any fresh station.
struct Scenario {
  // Shown in the failure trace only.
  const char* what;
  // Called once for each of the two stations that are compared, so it must do the same both times
  // and take nothing from the clock that would show in the result.
  void (*setUp)(Station& st);
  std::vector<std::string> args;
  // True for a run of the feed program, which also needs the environment of the station's message
  // base.
  bool feed = false;
};

void FileRequest(Station& st) {
  st.WriteFile("download/BIG.BIN", TestData(2 * kPartSize + 10));
  // A fixed time, so that the file is equally old in both stations even if the clock ticks between
  // the two set-ups.
  SetTime(st, "download/BIG.BIN", 1700000000);
  st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "BIG.BIN", ""});
}

void DecodeWithALineMissing(Station& st) {
  auto bar = EncodeForTest(TestData(2 * kPartSize - 7), "bar", "bin");
  bar[1].lines.erase(bar[1].lines.begin() + TestPart::Code(3));
  st.WriteFile("work/BAR.P01", CrLf("SP KOVRAN < USER1\nBAR.P01\n\n") + bar[0].Text());
  std::vector<std::string> lines = {"SP KOVRAN < USER1", "BAR.P02", ""};
  lines.insert(lines.end(), bar[1].lines.begin(), bar[1].lines.end());
  st.WriteMessage("msg.txt", lines);
}

// One file that DELETIME 10 deletes, at 30 days, and one that it only names as waiting, at 3 days.
void OldFiles(Station& st) {
  auto foo = EncodeForTest(TestData(3 * kPartSize - 100), "foo", "bin");
  st.WriteFile("work/FOO.P01", CrLf("SP KOVRAN < USER1\nFOO.P01\n\n") + foo[0].Text());
  st.SetAge("work/FOO.P01", 3 * 86400);
  st.WriteFile("work/OLD.TXT", "old");
  st.SetAge("work/OLD.TXT", 30 * 86400);
}

void QueuedMail(Station& st) { st.WriteFile("mail/MAIL.003", "three\r\n"); }

// A message base with one message that holds a whole file: 4960 - 100 bytes fit in a single part.
void HostBase(Station& st) {
  MessageBase base(st);
  auto foo = EncodeForTest(TestData(kPartSize - 100), "foo", "zip");
  base.Add({'B', 'N', 8, "ALL", "DL1ABC", "DB0ABC", "FOO.7PL"},
           MessageText({"R:240101/1200Z @:DB0ABC.#BAY.DEU.EU", ""}) + foo[0].Text());
  base.Write();
}

// A log that cannot be written: the run ends as one with KOVRAN_LOG=off,
// with the same console, standard error, files and status, and it never
// waits for the log.
TEST_F(RunLogTest, UnwritableLogChangesNothing) {
  const Scenario scenarios[] = {
      {"file request", FileRequest, {"msg.txt"}},
      {"decode", DecodeWithALineMissing, {"msg.txt"}},
      {"purge", OldFiles, {"DELETIME", "10"}},
      {"clock", QueuedMail, {"KOVRANCLOCK"}},
      {"feed", HostBase, {"feed.out"}, true},
  };
  LogSocketForTest full(tmp_.Path("full.sock"));
  // Unless something went in, the socket was not filled and the case of a log that would block
  // tests nothing.
  ASSERT_GT(full.Fill(), 0);
  const std::map<std::string, std::string> logs[] = {
      {{"KOVRAN_LOG", "syslog"}, {"KOVRAN_LOG_SOCKET", tmp_.Path("no-such.sock")}},
      {{"KOVRAN_LOG", ""}, {"KOVRAN_LOG_SOCKET", full.path()}},
      {{"KOVRAN_LOG", "/dev/full"}},
      {{"KOVRAN_LOG", tmp_.dir()}},  // a directory
      {{"KOVRAN_LOG", tmp_.Path("no/such/dir.log")}},
      {{"KOVRAN_LOG", tmp_.Path("readonly.log")}},  // for root a file like any other
  };
  tmp_.Put("readonly.log", "");
  // Read-only only after Put has created it.
  chmod(tmp_.Path("readonly.log").c_str(), 0444);
  for (const Scenario& s : scenarios) {
    for (const auto& log : logs) {
      // Each entry of |logs| must set KOVRAN_LOG, as at() throws for a missing key; the socket is
      // optional and asked for first.
      SCOPED_TRACE(std::string(s.what) + " with KOVRAN_LOG=" + log.at("KOVRAN_LOG") +
                   " KOVRAN_LOG_SOCKET=" +
                   (log.count("KOVRAN_LOG_SOCKET") ? log.at("KOVRAN_LOG_SOCKET") : ""));
      // A fresh pair for each of the 5 * 6 = 30 combinations, since a run changes its station. The
      // two differ only in the log they are given.
      Station quiet, broken;
      s.setUp(quiet);
      s.setUp(broken);
      std::map<std::string, std::string> offEnv = {{"KOVRAN_LOG", "off"}};
      std::map<std::string, std::string> brokenEnv = log;
      if (s.feed) {
        // Each station has its own base, so its environment is added to its own run only.
        for (const auto& [key, value] : MessageBase(quiet).Env()) offEnv[key] = value;
        for (const auto& [key, value] : MessageBase(broken).Env()) brokenEnv[key] = value;
      }
      std::string_view program = s.feed ? std::string_view(KOVFEED_BIN) : std::string_view();
      RunResult off = quiet.Run(s.args, offEnv, program);
      RunResult r = broken.Run(s.args, brokenEnv, program);
      EXPECT_EQ(r.status, off.status);
      EXPECT_EQ(r.console, off.console);
      EXPECT_EQ(r.errors, off.errors);
      // Compares what the two runs left behind, which the status and the output alone would not
      // show.
      EXPECT_EQ(SnapshotOf(broken), SnapshotOf(quiet));
    }
  }
  // After all the runs the full socket still holds only what Fill put there, so no line of a run
  // got in.
  for (const LogLineForTest& line : full.Lines()) EXPECT_EQ(line.ident, "filler");
}

}  // namespace

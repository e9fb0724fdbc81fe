/*
 * Checks the run log from two sides. The text functions are compared with fixed strings, the time
 * and process number being passed in so that the results do not vary. WriteRunLog returns nothing,
 * so its tests steer it through the environment and then read back what arrived at a datagram
 * socket, a stream listener or a file in the temporary directory. The last tests cover OneLine and
 * RunClock, which need neither environment nor files.
 */
#include "common/run_log.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "common/log_socket_for_test.h"
#include "common/temp_dir_for_test.h"

namespace {

class RunLogTest : public ::testing::Test {
 protected:
  // The environment belongs to the whole process and is read at each write, so it is cleared on
  // both sides of a test: a setting from the sysop's shell or from an earlier test would send
  // lines elsewhere.
  void SetUp() override {
    unsetenv("KOVRAN_LOG");
    unsetenv("KOVRAN_LOG_SOCKET");
  }
  void TearDown() override {
    unsetenv("KOVRAN_LOG");
    unsetenv("KOVRAN_LOG_SOCKET");
  }
  TempDirForTest tmp_;
};

// 2024-03-05 07:08:09 in the local time zone.
time_t SomeTime() {
  struct tm tm = {};
  // Years count from 1900 and months from 0, so 124 and 2 are March 2024.
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 7;
  tm.tm_min = 8;
  tm.tm_sec = 9;
  // With -1 mktime finds out itself whether summer time applies, so the hour stays 7 in every time
  // zone.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

TEST_F(RunLogTest, TheFormsOfALine) {
  // The number in front is facility times 8 plus severity: daemon is 3, so info gives 24 + 6 = 30
  // and warning 24 + 4 = 28. The day is padded with a blank, not a zero.
  EXPECT_EQ(SyslogDatagram("kovran", LogLevel::kInfo, "hello", SomeTime(), 42),
            "<30>Mar  5 07:08:09 kovran[42]: hello");
  EXPECT_EQ(SyslogDatagram("kovfeed", LogLevel::kWarning, "x", SomeTime(), 7),
            "<28>Mar  5 07:08:09 kovfeed[7]: x");
  EXPECT_EQ(SyslogDatagram("kovdesk", LogLevel::kError, "x", SomeTime(), 7).substr(0, 4),
            "<27>");
  EXPECT_EQ(SyslogDatagram("kovran", LogLevel::kNotice, "x", SomeTime(), 7).substr(0, 4),
            "<29>");
  EXPECT_EQ(LogFileLine("kovran", LogLevel::kWarning, "lines missing", SomeTime(), 42),
            "2024-03-05 07:08:09 kovran[42] warning: lines missing\n");
  EXPECT_EQ(LogFileLine("kovdesk", LogLevel::kInfo, "x", SomeTime(), 1),
            "2024-03-05 07:08:09 kovdesk[1] info: x\n");
}

TEST_F(RunLogTest, TextIsOneLineOfUtf8) {
  // Strings holding a NUL need their length given, or the literal would end at it. Each bad byte
  // gives its own "?", so the overlong forms of two and three bytes become two and three marks.
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\tb\nc", "a b c"},
      {std::string("bell\x07 esc\x1b del\x7f", 15), "bell? esc? del?"},
      {std::string("nul\0x", 5), "nul?x"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa1", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa1"},
      {"cp437 \x81\x94\xe1 latin \xfc", "cp437 ??? latin ?"},
      {"cut \xc3", "cut ?"},
      {"overlong \xc0\xaf \xe0\x80\xaf", "overlong ?? ???"},
  };
  for (const auto& c : cases) EXPECT_EQ(LogText(c.in), c.out) << c.in;

  // 1997 characters and the three dots make up the 2000 bytes.
  std::string longText(3000, 'x');
  std::string cut = LogText(longText);
  EXPECT_EQ(cut.size(), kMaxLogMessage);
  EXPECT_EQ(cut.substr(cut.size() - 4), "x...");
  // A cut never splits a character.
  std::string wide;
  while (wide.size() < 3000) wide += "\xc3\xa9";
  // The 1997 bytes before the dots would end in the middle of a two-byte character, so the result
  // may be shorter than the limit. Half a character would become "?" in the second pass, which
  // therefore must change nothing.
  cut = LogText(wide);
  EXPECT_LE(cut.size(), kMaxLogMessage);
  EXPECT_EQ(LogText(cut), cut);
}

TEST_F(RunLogTest, LinesGoWhereTheEnvironmentSays) {
  LogSocketForTest sock(tmp_.Path("log.sock"));
  ASSERT_TRUE(sock.ok());
  setenv("KOVRAN_LOG_SOCKET", sock.path().c_str(), 1);

  for (const char* value : {"", "syslog"}) {
    setenv("KOVRAN_LOG", value, 1);
    EXPECT_TRUE(RunLogOn());
    WriteRunLog("kovran", LogLevel::kWarning, "to the socket");
    // Lines() hands over only what came since the last call; the counts of one further down rely
    // on that.
    std::vector<LogLineForTest> lines = sock.Lines();
    ASSERT_EQ(lines.size(), 1u) << value;
    EXPECT_TRUE(lines[0].parsed) << lines[0].datagram;
    EXPECT_EQ(lines[0].priority, 28);
    EXPECT_EQ(lines[0].ident, "kovran");
    EXPECT_EQ(lines[0].pid, static_cast<long>(getpid()));
    EXPECT_EQ(lines[0].message, "to the socket");
  }
  unsetenv("KOVRAN_LOG");
  WriteRunLog("kovfeed", LogLevel::kInfo, "unset is the socket too");
  EXPECT_EQ(sock.Lines().size(), 1u);

  setenv("KOVRAN_LOG", "off", 1);
  EXPECT_FALSE(RunLogOn());
  WriteRunLog("kovran", LogLevel::kInfo, "nowhere");
  EXPECT_TRUE(sock.Lines().empty());

  setenv("KOVRAN_LOG", tmp_.Path("kovran.log").c_str(), 1);
  EXPECT_TRUE(RunLogOn());
  WriteRunLog("kovran", LogLevel::kInfo, "first");
  WriteRunLog("kovdesk", LogLevel::kWarning, "second");
  EXPECT_TRUE(sock.Lines().empty());
  std::string file = tmp_.Get("kovran.log");
  const std::string pid = std::to_string(getpid());
  // The time of writing is not known here, so each stamp is checked for its form and replaced by
  // "T ".
  std::regex form("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ");
  EXPECT_EQ(std::regex_replace(file, form, "T "),
            "T kovran[" + pid + "] info: first\nT kovdesk[" + pid + "] warning: second\n");
}

// A log socket of the stream kind takes the line ended by a NUL.
TEST_F(RunLogTest, StreamSocketTakesTheLineEndedByANul) {
  const std::string path = tmp_.Path("stream.sock");
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The backlog lets the connection complete before accept is called, so one thread can write
  // first and accept afterwards.
  ASSERT_EQ(listen(listener, 4), 0);
  setenv("KOVRAN_LOG_SOCKET", path.c_str(), 1);
  WriteRunLog("kovran", LogLevel::kInfo, "on a stream");
  const int conn = accept(listener, nullptr, nullptr);
  ASSERT_GE(conn, 0);
  char buf[512];
  // Without waiting, a connection that carries no line fails the test instead of hanging it.
  ssize_t n = recv(conn, buf, sizeof buf, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  const std::string got(buf, static_cast<size_t>(n));
  EXPECT_EQ(got.back(), '\0');
  LogLineForTest line = ParseLogDatagram(got.substr(0, got.size() - 1));
  EXPECT_TRUE(line.parsed) << got;
  EXPECT_EQ(line.message, "on a stream");
  close(conn);
  close(listener);
}

// A line that cannot go anywhere is dropped at once, without a word.
TEST_F(RunLogTest, LineThatCannotBeWrittenIsDropped) {
  LogSocketForTest sock(tmp_.Path("full.sock"));
  ASSERT_TRUE(sock.ok());
  // The queue is stuffed with "filler" lines first, so a blocking send would hang in the loop
  // below.
  ASSERT_GT(sock.Fill(), 0);
  tmp_.Put("readonly.log", "kept\n");
  chmod(tmp_.Path("readonly.log").c_str(), 0444);
  struct Case {
    std::string log;
    std::string socket;
  };
  // An empty socket name means the variable is unset. /dev/full opens but refuses each write,
  // while the path in a missing directory already fails at opening.
  std::vector<Case> cases = {
      {"syslog", tmp_.Path("no-such.sock")},
      {"syslog", sock.path()},                // the queue is full: no waiting
      {"syslog", tmp_.Path("readonly.log")},  // a file, no socket
      {"syslog", std::string(200, 'x')},      // too long for a socket's name
      {"/dev/full", ""},
      {"/no/such/dir/kovran.log", ""},
  };
  // Root may write a read-only file anyway.
  if (geteuid() != 0) cases.push_back({tmp_.Path("readonly.log"), ""});
  for (const Case& c : cases) {
    setenv("KOVRAN_LOG", c.log.c_str(), 1);
    if (c.socket.empty()) {
      unsetenv("KOVRAN_LOG_SOCKET");
    } else {
      setenv("KOVRAN_LOG_SOCKET", c.socket.c_str(), 1);
    }
    WriteRunLog("kovran", LogLevel::kInfo, "dropped");
  }
  EXPECT_EQ(tmp_.Get("readonly.log"), "kept\n");
  // Only filler may come out, which shows that "dropped" never entered the queue; the check for
  // emptiness keeps the loop from passing over nothing.
  std::vector<LogLineForTest> queued = sock.Lines();
  ASSERT_FALSE(queued.empty());
  for (const LogLineForTest& line : queued) EXPECT_EQ(line.ident, "filler");
}

TEST(OneLine, LineEndsAndBlanksBecomeOneBlank) {
  EXPECT_EQ(OneLine("\nFile not found, or unable to open.\n"),
            "File not found, or unable to open.");
  EXPECT_EQ(OneLine("\nBAR.BIN:  Error request stopped\r\n\n"), "BAR.BIN: Error request stopped");
  EXPECT_EQ(OneLine("Done\nReports kept."), "Done Reports kept.");
  EXPECT_EQ(OneLine(" \n\t "), "");
}

TEST(RunClock, ElapsedIsInMilliseconds) {
  // Asked at once, the clock is far below the ten seconds at which the unit changes, so only the
  // digits vary.
  RunClock clock;
  const std::string elapsed = clock.Elapsed();
  EXPECT_TRUE(std::regex_match(elapsed, std::regex("[0-9]+ ms"))) << elapsed;
}

}  // namespace

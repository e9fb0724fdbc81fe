// The desk end to end: the real kovdesk in a terminal, driven by keys as
// the sysop drives it, over ERRORS.BIG files of a station.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "codec/code_parts_for_test.h"
#include "codec/tables.h"
#include "common/log_socket_for_test.h"
#include "common/temp_dir_for_test.h"
#include "tests/code_part_message.h"
#include "tests/desk_terminal.h"
#include "tests/station.h"

namespace {

const std::string kDeskBanner =
    "KOVDESK 1.00 - error report desk of kovran, by the kovran authors";
const std::string kV = "│";

// A withheld report as kovran writes it, with CR LF line ends.
std::string Report(int i, int kb = -1) {
  std::string text = "#\r\nSP KOVRAN @ DB" + std::to_string(i) + "XY < TEST1\r\nFILE" +
                     std::to_string(i) + ".ERR <+KOVRAN\r\n\r\n";
  if (kb >= 0)
    text +=
        "[Estimated least cor size: " + std::to_string(kb) + " Kb (at start point)]\r\n";
  return text +
         "Please send a correction file for this error to KOVRAN @ "
         "TEST1\r\nThanks.\r\n\r\n" +
         " go_text. FILE.ERR\r\n7PLUS error report: FILE.BIN 050 6000\r\n01\r\n04F "
         "FFF\r\n"
         "[5A8C6E21]\r\n00\r\nCRC 1234\r\n stop_text.\r\n\r\n/EX\r\n";
}

std::string Reports(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += Report(i, i);
  return text;
}

// The row of a report as the screen shows it.
std::string Row(int i, bool yes = true) {
  char size[8];
  std::snprintf(size, sizeof size, "%6d", i);
  std::string route = "DB" + std::to_string(i) + "XY";
  route = route.substr(0, 6);
  std::string title = "FILE" + std::to_string(i) + ".ERR <+KOVRAN";
  return kV + (yes ? "Yes" : " No") + kV + size + kV + "KOVRAN" + kV + route +
         std::string(6 - route.size(), ' ') + kV + title +
         std::string(53 - title.size(), ' ') + kV;
}

const std::string kHeader1 =
    kDeskBanner + std::string(69 - kDeskBanner.size(), ' ') + "F1 for Help";
const std::string kBorder =
    "╒═══╤══════╤══════╤══════╤═════════════════════════════════════════════════════╕";
const std::string kNames =
    "│Ask│Cor Kb│To    │Route │Title                                                │";
const std::string kRule =
    "├───┼──────┼──────┼──────┼─────────────────────────────────────────────────────┤";

// The report highlighted on the screen (captured with its escapes): the
// number in the title of the row shown in reverse video, or -1. The capture
// gives only changes of the attributes, so they are followed from row to row.
int Highlighted(const std::vector<std::string>& screen) {
  int found = -1;
  bool reverse = false;
  for (size_t y = 0; y < screen.size(); ++y) {
    const std::string& row = screen[y];
    bool reverseAtStart = reverse;
    bool first = true;  // no character of the row seen yet
    for (size_t i = 0; i < row.size(); ++i) {
      if (row[i] != '\033' || i + 1 >= row.size() || row[i + 1] != '[') {
        first = false;
        continue;
      }
      size_t end = row.find('m', i);
      if (end == std::string::npos) break;
      std::string params = row.substr(i + 2, end - i - 2);
      size_t start = 0;
      while (start <= params.size()) {
        size_t semi = params.find(';', start);
        std::string p = params.substr(
            start, semi == std::string::npos ? std::string::npos : semi - start);
        if (p == "7") reverse = true;
        if (p == "0" || p == "27" || p.empty()) reverse = false;
        if (semi == std::string::npos) break;
        start = semi + 1;
      }
      if (first) reverseAtStart = reverse;
      i = end;
    }
    if (y < 5 || !reverseAtStart) continue;
    size_t at = row.find("FILE");
    if (at == std::string::npos) continue;
    EXPECT_EQ(found, -1) << "two rows highlighted";
    found = std::stoi(row.substr(at + 4));
  }
  return found;
}

// The number of the report on screen row |y| (1-based), or -1.
int ShownOn(const std::vector<std::string>& screen, int y) {
  size_t at = screen[y - 1].find("FILE");
  return at == std::string::npos ? -1 : std::stoi(screen[y - 1].substr(at + 4));
}

// Whether the process |pid| waits for a file lock that another holds.
bool WaitsForALock(int pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string waiter = " " + std::to_string(pid) + " ";
  while (std::getline(locks, line)) {
    if (line.find(" -> ") != std::string::npos && line.find(waiter) != std::string::npos)
      return true;
  }
  return false;
}

class DeskTest : public ::testing::Test {
 protected:
  Station st_;
};

TEST_F(DeskTest, ListKeysHelpQuestionsAndProcessing) {
  const std::string errors = Reports(3);
  st_.WriteFile("work/ERRORS.BIG", errors);
  st_.WriteFile("mail/MAIL.IN", "earlier\r\n");
  DeskTerminal term(st_, 80, 25);
  auto screen = term.WaitFor("F1 for Help");
  term.WaitForRow(8, Row(2));
  screen = term.Screen();
  EXPECT_EQ(screen[0], kHeader1);
  EXPECT_EQ(screen[1], std::string(80, ' '));
  EXPECT_EQ(screen[2], kBorder);
  EXPECT_EQ(screen[3], kNames);
  EXPECT_EQ(screen[4], kRule);
  EXPECT_EQ(screen[5], Row(0));
  EXPECT_EQ(screen[6], Row(1));
  EXPECT_EQ(screen[7], Row(2));
  EXPECT_EQ(screen[8], std::string(80, ' '));
  EXPECT_EQ(Highlighted(term.Screen(true)), 0);

  // Down and a toggle: report 1 becomes No.
  term.Keys({"Down", "Enter"});
  term.WaitForRow(7, Row(1, false));
  EXPECT_EQ(Highlighted(term.Screen(true)), 1);
  const auto list = term.Screen();

  // The help box, then any key puts the screen back. The box is drawn from
  // the top: once its bottom row shows, all of it does.
  auto listAgain = [&] { return term.Screen() == list; };
  term.Keys({"F1"});
  screen = term.WaitFor("╚═══════════════════════════╝");
  EXPECT_EQ(screen[9].substr(0, 24 + 0), list[9].substr(0, 24));
  EXPECT_NE(screen[9].find("╔═══════════════════════════╗"), std::string::npos);
  EXPECT_NE(screen[10].find("║Use   CURSOR KEY to move   ║"), std::string::npos);
  EXPECT_NE(screen[16].find("╚═══════════════════════════╝"), std::string::npos);
  term.Keys({"F1"});  // closes the box and does nothing else
  term.WaitUntil(listAgain, "list as it was");

  // Escape asks; n returns to the list as it was.
  term.Keys({"Escape"});
  term.WaitForRow(5, kBorder);
  EXPECT_EQ(term.Screen()[2], "Abort edit (Y/N)? " + std::string(62, ' '));
  term.Keys({"x", "Down", "n"});
  term.WaitUntil(listAgain, "list as it was");
  EXPECT_EQ(Highlighted(term.Screen(true)), 1);

  // F10 and y: the approved reports go to MAIL.IN, ERRORS.BIG goes.
  term.Keys({"F10"});
  term.WaitForRow(3, "Process, erase ERRORS.BIG and exit (Y/N)? ");
  term.Keys({"y"});
  EXPECT_EQ(term.WaitExit(), 1);
  screen = term.WaitFor("Done");
  EXPECT_EQ(st_.ReadFile("mail/MAIL.IN"), "earlier\r\n" + Report(0, 0) + Report(2, 2));
  EXPECT_FALSE(st_.Exists("work/ERRORS.BIG"));
  EXPECT_FALSE(st_.Exists("mail/MAIL.LCK"));
  // Back on the plain terminal: the start-up text, then the banner and "Done".
  std::string text;
  for (const auto& row : screen)
    text += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
  EXPECT_NE(text.find(kDeskBanner +
                      "\nProcess Errors.Big created by Kovran\n\n"
                      "Making index, please wait....3\n\n\n" +
                      kDeskBanner + "\nDone\n"),
            std::string::npos)
      << text;
  std::string settings = term.TerminalSettings();
  EXPECT_NE(settings.find(" icanon"), std::string::npos) << settings;
  EXPECT_NE(settings.find(" echo "), std::string::npos) << settings;
}

TEST_F(DeskTest, AbortLeavesEverything) {
  const std::string errors = Reports(4);
  st_.WriteFile("work/ERRORS.BIG", errors);
  DeskTerminal term(st_, 80, 25);
  term.WaitForRow(9, Row(3));
  term.Keys({"Enter", "Down", "Enter", "Escape"});
  term.WaitForRow(3, "Abort edit (Y/N)? ");
  term.Keys({"F1", "Y"});
  EXPECT_EQ(term.WaitExit(), 1);
  term.WaitFor("Aborted.");
  EXPECT_EQ(st_.ReadFile("work/ERRORS.BIG"), errors);
  EXPECT_FALSE(st_.Exists("mail/MAIL.IN"));
}

// Paging over 500 reports on a standard and a tall terminal.
TEST_F(DeskTest, PagingOverFiveHundredReports) {
  st_.WriteFile("work/ERRORS.BIG", Reports(500));
  for (int rows : {25, 40}) {
    SCOPED_TRACE(rows);
    st_.Remove(".desk-status");
    const int P = rows - 5;
    DeskTerminal term(st_, rows == 25 ? 80 : 100, rows);
    term.WaitFor("F1 for Help");
    auto expectTop = [&](int top, int high, const char* where) {
      SCOPED_TRACE(where);
      auto screen = term.WaitFor("FILE" + std::to_string(top) + ".ERR");
      // The page is drawn row by row: wait until its last row is there too.
      term.WaitUntil(
          [&] {
            screen = term.Screen();
            return ShownOn(screen, 6) == top && ShownOn(screen, rows) == top + P - 1 &&
                   Highlighted(term.Screen(true)) == high;
          },
          where);
      EXPECT_EQ(ShownOn(screen, 6), top) << DeskTerminal::Show(screen);
      EXPECT_EQ(ShownOn(screen, rows), top + P - 1) << DeskTerminal::Show(screen);
      EXPECT_EQ(Highlighted(term.Screen(true)), high);
    };
    expectTop(0, 0, "start");
    term.Keys({"PageDown"});
    expectTop(P, P, "page down");
    term.Keys({"PageDown"});
    expectTop(2 * P, 2 * P, "page down again");
    term.Keys({"PageUp"});
    expectTop(P, P, "page up");
    term.Keys({"End"});  // the first report of the last full page
    expectTop(500 - P, 500 - P, "end");
    for (int i = 0; i < P - 1; ++i) term.Keys({"Down"});
    expectTop(500 - P, 499, "last report");
    term.Keys({"Down"});  // nothing below the last
    term.Keys({"PageDown"});
    expectTop(500 - P, 500 - P, "page down at the end");
    term.Keys({"Home"});
    expectTop(0, 0, "home");
    for (int i = 0; i < P; ++i) term.Keys({"Down"});  // past the bottom row: scrolls
    expectTop(1, P, "scrolled up");
    for (int i = 0; i < P; ++i) term.Keys({"Up"});  // past the top row: scrolls back
    expectTop(0, 0, "scrolled down");
    term.Keys({"Up", "Escape", "y"});
    EXPECT_EQ(term.WaitExit(), 1);
    term.WaitFor("Making index, please wait....500");
  }
}

TEST_F(DeskTest, EmptyFileQuestion) {
  for (const char* key : {"n", "Y"}) {
    st_.Remove(".desk-status");
    st_.WriteFile("work/ERRORS.BIG", "#\r\nSP A @ B < C\r\nno end line\r\n");
    DeskTerminal term(st_, 80, 25);
    term.WaitFor("File ERRORS.BIG seem to be empty... delete? (Y/N) ");
    term.Keys({"x", "F1", "Up", key});
    EXPECT_EQ(term.WaitExit(), 0);
    auto screen = term.WaitFor(std::string("delete? (Y/N) ") + key);
    EXPECT_EQ(st_.Exists("work/ERRORS.BIG"), std::string(key) == "n");
    std::string settings = term.TerminalSettings();
    EXPECT_NE(settings.find(" echo "), std::string::npos) << settings;
  }
}

// Keys for a desk that gets no processor for a while still reach it one by
// one, as a sysop types them: an Escape and the next key that came together
// would read as Alt and that key, an escape sequence and the next key as
// one extended key, and the answer would be lost. The desk is stopped when
// the keys are to go in, as a machine under full load may stop it.
TEST_F(DeskTest, KeysReachAStalledDeskOneByOne) {
  for (const char* key : {"n", "Y"}) {
    SCOPED_TRACE(key);
    st_.Remove(".desk-status");
    st_.WriteFile("work/ERRORS.BIG", "#\r\nSP A @ B < C\r\nno end line\r\n");
    DeskTerminal term(st_, 80, 25);
    term.WaitFor("File ERRORS.BIG seem to be empty... delete? (Y/N) ");
    const int pid = term.Pid();
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    std::thread resume([pid] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(pid, SIGCONT);
    });
    term.Keys({"Escape", "Up", key});
    resume.join();
    EXPECT_EQ(term.WaitExit(), 0);
    term.WaitFor(std::string("delete? (Y/N) ") + key);
    EXPECT_EQ(st_.Exists("work/ERRORS.BIG"), std::string(key) == "n");
  }
}

TEST_F(DeskTest, StartUpFailures) {
  const struct {
    const char* what;
    std::vector<std::string> config;  // empty: no KOVRAN.CFG
    bool errorsBig;
    const char* message;
  } cases[] = {
      {"no configuration", {}, true, "Cannot open KOVRAN.CFG"},
      {"three options",
       {"TEST1", "download/", "# comment", "mail/MAIL.IN"},
       true,
       "Invalid KOVRAN.CFG file."},
      {"no ERRORS.BIG", Station::DefaultConfig(), false,
       "File ERRORS.BIG not found, or unable to open."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st(c.config.empty() ? Station::DefaultConfig() : c.config);
    if (c.config.empty()) st.Remove("KOVRAN.CFG");
    if (c.errorsBig) st.WriteFile("work/ERRORS.BIG", Reports(2));
    DeskTerminal term(st, 80, 25);
    EXPECT_EQ(term.WaitExit(), 1);
    auto screen = term.WaitFor(c.message);
    EXPECT_FALSE(st.Exists("mail/MAIL.IN"));
    if (c.errorsBig) {
      EXPECT_EQ(st.ReadFile("work/ERRORS.BIG"), Reports(2));
    }
  }
}

TEST_F(DeskTest, TooSmallTerminal) {
  for (auto [columns, rows] : {std::pair{79, 25}, std::pair{80, 19}}) {
    Station st;
    st.Remove("KOVRAN.CFG");  // nothing is read: the size is checked first
    DeskTerminal term(st, columns, rows);
    EXPECT_EQ(term.WaitExit(), 1);
    auto screen =
        term.WaitFor("kovdesk needs a terminal of at least 80 columns and 20 rows.");
    std::string text;
    for (const auto& row : screen) text += row;
    EXPECT_NE(text.find(kDeskBanner), std::string::npos);
    EXPECT_EQ(text.find("Process Errors.Big"), std::string::npos);
  }
}

TEST_F(DeskTest, SignalsPutTheTerminalBack) {
  const std::string errors = Reports(3);
  const struct {
    const char* what;
    int signal;  // 0: Ctrl-C typed
  } cases[] = {{"Ctrl-C", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.WriteFile("work/ERRORS.BIG", errors);
    DeskTerminal term(st, 80, 25);
    term.WaitForRow(8, Row(2));
    term.Keys({"Enter"});
    term.WaitForRow(6, Row(0, false));
    if (c.signal == 0) {
      term.Keys({"C-c"});
    } else {
      kill(term.Pid(), c.signal);
    }
    int expected = 128 + (c.signal == 0 ? SIGINT : c.signal);
    EXPECT_EQ(term.WaitExit(), expected);
    // The list was on the alternate screen: the plain terminal is back.
    term.WaitFor("Making index, please wait....3");
    std::string settings = term.TerminalSettings();
    EXPECT_NE(settings.find(" icanon"), std::string::npos) << settings;
    EXPECT_NE(settings.find(" echo "), std::string::npos) << settings;
    EXPECT_EQ(st.ReadFile("work/ERRORS.BIG"), errors);
    EXPECT_FALSE(st.Exists("mail/MAIL.IN"));
  }
}

TEST_F(DeskTest, MailWriteFailureKeepsErrorsBig) {
  const std::string errors = Reports(3);
  st_.WriteFile("work/ERRORS.BIG", errors);
  st_.WriteFile("mail/MAIL.IN", "earlier\r\n");
  DeskTerminal term(st_, 80, 25, {{"KOVRAN_FAULTS", "write:2:ENOSPC:MAIL.IN"}});
  term.WaitForRow(8, Row(2));
  term.Keys({"F10", "y"});
  EXPECT_EQ(term.WaitExit(), 1);
  term.WaitFor("Cannot write to the mail file: nothing was mailed, ERRORS.BIG is kept.");
  EXPECT_EQ(st_.ReadFile("mail/MAIL.IN"), "earlier\r\n");
  EXPECT_EQ(st_.ReadFile("work/ERRORS.BIG"), errors);
  EXPECT_FALSE(st_.Exists("mail/MAIL.LCK"));
}

// The calls of the file layer that a desk with the list of Reports(3) makes
// when |keys| end it, as KOVRAN_COUNT_CALLS prints them on the terminal.
int DeskCalls(const Station& st, const std::vector<std::string>& keys) {
  st.Remove(".desk-status");
  DeskTerminal term(st, 80, 25, {{"KOVRAN_COUNT_CALLS", "1"}});
  term.WaitForRow(8, Row(2));
  term.Keys(keys);
  EXPECT_EQ(term.WaitExit(), 1);
  for (const std::string& row : term.WaitFor("KOVRAN_CALLS ")) {
    size_t at = row.find("KOVRAN_CALLS ");
    if (at != std::string::npos) return std::stoi(row.substr(at + 13));
  }
  return 0;
}

// The desk killed at every call of the file layer while it processes, then
// a run of kovran (which comes to the mail files first) or none, then the
// desk processing again as the sysop would, and the next run of kovran:
// every approved report reaches MAIL.IN exactly once and none is lost.
TEST_F(DeskTest, KilledWhileProcessingMailsEachReportOnce) {
  const std::string errors = Reports(3);
  const std::string earlier = "earlier\r\n";
  const std::string mailed = earlier + Report(0, 0) + Report(2, 2);
  auto reset = [&] {
    st_.WriteFile("work/ERRORS.BIG", errors);
    st_.WriteFile("mail/MAIL.IN", earlier);
    st_.Remove("mail/MAIL.LCK");
    st_.Remove("work/ERRORS.NEW");
  };
  const std::vector<std::string> process = {"Down", "Enter", "F10", "y"};
  reset();
  // The processing begins after the calls of a desk that is aborted.
  const int before = DeskCalls(st_, {"Escape", "y"});
  reset();
  const int calls = DeskCalls(st_, process);
  ASSERT_EQ(st_.ReadFile("mail/MAIL.IN"), mailed);
  ASSERT_GT(calls, before);
  for (int n = before + 1; n <= calls; ++n) {
    SCOPED_TRACE("any:" + std::to_string(n) + ":KILL");
    reset();
    st_.Remove(".desk-status");
    {
      DeskTerminal term(st_, 80, 25, {{"KOVRAN_FAULTS", "any:" + std::to_string(n) + ":KILL"}});
      term.WaitForRow(8, Row(2));
      term.Keys(process);
      EXPECT_EQ(term.WaitExit(), 128 + SIGKILL);
    }
    if (n % 2 == 1) {
      RunResult clock = st_.Run({"KOVRANCLOCK"});
      EXPECT_EQ(clock.status, 0) << clock.console;
    }
    const std::optional<std::string> left = st_.ReadFile("work/ERRORS.BIG");
    st_.Remove(".desk-status");
    if (left == errors) {
      DeskTerminal term(st_, 80, 25);
      term.WaitForRow(8, Row(2));
      term.Keys(process);
      EXPECT_EQ(term.WaitExit(), 1);
    } else if (left) {
      // Emptied of its reports, not yet deleted.
      EXPECT_EQ(*left, "");
      DeskTerminal term(st_, 80, 25);
      term.WaitFor("File ERRORS.BIG seem to be empty... delete? (Y/N) ");
      term.Keys({"y"});
      EXPECT_EQ(term.WaitExit(), 0);
    }
    // The next run clears a lock left by a desk killed after its last change.
    RunResult clock = st_.Run({"KOVRANCLOCK"});
    EXPECT_EQ(clock.status, 0) << clock.console;
    EXPECT_EQ(st_.ReadFile("mail/MAIL.IN"), mailed);
    EXPECT_FALSE(st_.Exists("work/ERRORS.BIG"));
    EXPECT_FALSE(st_.Exists("work/ERRORS.NEW"));
    EXPECT_FALSE(st_.Exists("mail/MAIL.LCK"));
  }
}

// A symbolic link planted as MAIL.IN is never written through: nothing is
// mailed, ERRORS.BIG stays, and the terminal says why.
TEST_F(DeskTest, LinkedImportFileIsNeverWrittenThrough) {
  const std::string errors = Reports(3);
  st_.WriteFile("work/ERRORS.BIG", errors);
  st_.WriteFile("outside/precious.dat", "precious\r\n");
  ASSERT_EQ(
      symlink(st_.Path("outside/precious.dat").c_str(), st_.Path("mail/MAIL.IN").c_str()), 0);
  DeskTerminal term(st_, 80, 25);
  term.WaitForRow(8, Row(2));
  term.Keys({"F10", "y"});
  EXPECT_EQ(term.WaitExit(), 1);
  term.WaitFor("Cannot open MAIL.IN bbs file.");
  term.WaitFor("kovdesk: mail/MAIL.IN is a symbolic link, which is never followed");
  EXPECT_EQ(st_.ReadFile("outside/precious.dat"), "precious\r\n");
  EXPECT_EQ(st_.ReadFile("work/ERRORS.BIG"), errors);
  EXPECT_FALSE(st_.Exists("mail/MAIL.LCK"));
}

// The run lock: indexing waits for a run of kovran, and reports that a run
// appends while the sysop reads the list stay in ERRORS.BIG.
TEST_F(DeskTest, RunLockAndReportsThatComeInMeanwhile) {
  st_.WriteFile("work/ERRORS.BIG", Reports(2));
  // Close-on-exec, so that the tmux server does not inherit the lock.
  int fd = open(st_.Path("KOVRAN.CFG").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  DeskTerminal term(st_, 80, 25);
  term.WaitFor("Process Errors.Big created by Kovran");
  term.WaitUntil([&] { return WaitsForALock(term.Pid()); }, "wait for the run lock");
  for (const auto& row : term.Screen())
    EXPECT_EQ(row.find("Making index"), std::string::npos);
  close(fd);  // the run ends
  term.WaitForRow(7, Row(1));
  // A run appends a report while the list is shown.
  std::string grown = *st_.ReadFile("work/ERRORS.BIG") + Report(9, 9);
  st_.WriteFile("work/ERRORS.BIG", grown);
  term.Keys({"F10", "y"});
  EXPECT_EQ(term.WaitExit(), 1);
  term.WaitFor("Reports that came in while the desk ran are kept in ERRORS.BIG.");
  EXPECT_EQ(st_.ReadFile("mail/MAIL.IN"), Report(0, 0) + Report(1, 1));
  EXPECT_EQ(st_.ReadFile("work/ERRORS.BIG"), Report(9, 9));
}

// Option 3 is used whole, as kovran uses it: the approved reports reach the
// mail file of a long path, and nothing else is made beside it.
TEST_F(DeskTest, LongMailPath) {
  const std::string dir = "mail/" + std::string(90, 'd');
  const std::string name = "HOST" + std::string(35, 'M') + ".IN";
  const std::string mailPath = dir + "/" + name;
  ASSERT_EQ(mailPath.size(), 138u);
  auto config = Station::DefaultConfig();
  config[2] = mailPath;
  st_.WriteConfig(config);
  st_.MakeDir(dir);
  st_.WriteFile("work/ERRORS.BIG", Reports(2));
  DeskTerminal term(st_, 80, 25);
  term.WaitForRow(7, Row(1));
  term.Keys({"F10", "y"});
  EXPECT_EQ(term.WaitExit(), 1);
  term.WaitFor("Done");
  EXPECT_EQ(st_.List(dir), std::vector<std::string>{name});
  EXPECT_EQ(st_.ReadFile(mailPath), Report(0, 0) + Report(1, 1));
  EXPECT_FALSE(st_.Exists("work/ERRORS.BIG"));
}

// Reports that the real kovran withheld reach MAIL.IN byte for byte.
TEST_F(DeskTest, ReportsWithheldByKovran) {
  auto config = Station::DefaultConfig();
  config[6] = "0 0 0";  // every error request is withheld
  st_.WriteConfig(config);
  for (const char* name : {"foo", "bar"}) {
    auto parts = EncodeForTest(TestData(3000), name, "bin");
    auto& lines = parts[0].lines;
    lines.erase(lines.begin() + TestPart::Code(3), lines.begin() + TestPart::Code(30));
    st_.WriteMessage("msg.txt", CodePartMessage(parts[0]));
    ASSERT_EQ(st_.Run({"msg.txt"}).status, 0);
  }
  const std::string withheld = *st_.ReadFile("work/ERRORS.BIG");
  ASSERT_EQ(SplitMail(withheld).messages.size(), 2u);
  st_.Remove("mail/MAIL.IN");  // the host took the sysop reports
  DeskTerminal term(st_, 80, 25);
  auto screen = term.WaitFor("FOO.ERR <+KOVRAN");
  screen = term.WaitFor("BAR.ERR <+KOVRAN");
  EXPECT_EQ(screen[5], kV + "Yes" + kV + "     2" + kV + "DL1ABC" + kV + "TEST1 " + kV +
                           "FOO.ERR <+KOVRAN" + std::string(37, ' ') + kV);
  term.Keys({"F10", "y"});
  EXPECT_EQ(term.WaitExit(), 1);
  EXPECT_EQ(st_.ReadFile("mail/MAIL.IN"), withheld);
  EXPECT_FALSE(st_.Exists("work/ERRORS.BIG"));
}

TEST_F(DeskTest, BadInputNeverCrashes) {
  std::string garbage;
  uint32_t seed = 7;
  for (int i = 0; i < 100000; ++i) {
    seed = seed * 1103515245 + 12345;
    garbage += static_cast<char>(seed >> 16);
  }
  const struct {
    const char* what;
    std::string bytes;
    const char* shows;
  } cases[] = {
      {"binary garbage", garbage, "seem to be empty"},
      {"garbage around a report", garbage + Report(5, 5) + garbage, "FILE5.ERR"},
      {"very long lines",
       std::string(50000, 'x') + "\r\n" + Report(1, 1) + std::string(50000, 'y'),
       "FILE1.ERR"},
      {"missing fields", "SP @ B\r\nT\r\n/EX\r\nSP A @\r\nT\r\n/EX\r\nSP A @ B\r\n",
       "seem to be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.WriteFile("work/ERRORS.BIG", c.bytes);
    DeskTerminal term(st, 80, 25);
    term.WaitFor(c.shows);
    const bool empty = std::string(c.shows) == "seem to be empty";
    // Escape alone is no answer to the empty-file question.
    term.Keys({"Escape", empty ? "n" : "y"});
    EXPECT_EQ(term.WaitExit(), empty ? 0 : 1);
    EXPECT_TRUE(st.ReadFile("work/ERRORS.BIG") == c.bytes);
  }
}

TEST_F(DeskTest, FortyThousandReports) {
  std::string errors;
  for (int i = 0; i < 40000; ++i) errors += Report(i, i % 1000);
  st_.WriteFile("work/ERRORS.BIG", errors);
  DeskTerminal term(st_, 80, 25);
  term.WaitFor("F1 for Help");
  term.Keys({"End"});
  auto screen = term.WaitFor("FILE39999.ERR");
  EXPECT_EQ(ShownOn(screen, 6), 39980);
  term.Keys({"Escape", "y"});
  EXPECT_EQ(term.WaitExit(), 1);
  term.WaitFor("Making index, please wait....40000");
}

}  // namespace

namespace {

// Titles are code page 437: bytes above 127 and control codes show as the
// characters of the PC's screen, and never move the cursor.
TEST_F(DeskTest, TitlesInCodePage437) {
  st_.WriteFile("work/ERRORS.BIG",
                "SP DL1ABC @ DB0XYZ < TEST1\r\nM\x81LLER \xE1\x07\x1B[2J\xB0\r\n/EX\r\n");
  DeskTerminal term(st_, 80, 25);
  term.WaitForRow(6, kV + "Yes" + kV + "???   " + kV + "DL1ABC" + kV + "DB0XYZ" + kV +
                         "MüLLER ß•←[2J░" + std::string(39, ' ') + kV);
  term.Keys({"Escape", "y"});
  EXPECT_EQ(term.WaitExit(), 1);
}

// Each run of the desk leaves one line in the log: what processing mailed,
// an abort, or what ended it.
TEST(DeskLog, OneLinePerRun) {
  TempDirForTest tmp;
  LogSocketForTest log(tmp.Path("log.sock"));
  const std::map<std::string, std::string> env = log.Env();
  const int info = 3 * 8 + 6, err = 3 * 8 + 3;
  const struct {
    const char* what;
    std::string errors;  // ERRORS.BIG; none when empty
    std::vector<std::string> keys;
    int status;
    int priority;
    std::string line;
  } cases[] = {
      {"processing", Reports(3), {"Down", "Enter", "F10", "y"}, 1, info,
       "processed: 2 of 3 reports mailed to mail/MAIL.IN, ERRORS.BIG deleted; status 1"},
      {"abort", Reports(3), {"Escape", "y"}, 1, info,
       "aborted: nothing mailed, ERRORS.BIG kept; status 1"},
      {"no report", "#\r\nno end\r\n", {"y"}, 0, info,
       "ERRORS.BIG holds no whole report: deleted; status 0"},
      {"no ERRORS.BIG", "", {}, 1, err,
       "stopped: File ERRORS.BIG not found, or unable to open.; status 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    if (!c.errors.empty()) st.WriteFile("work/ERRORS.BIG", c.errors);
    DeskTerminal term(st, 80, 25, env);
    if (c.keys.size() > 1) term.WaitForRow(8, Row(2));
    if (c.keys.size() == 1) term.WaitFor("delete? (Y/N)");
    term.Keys(c.keys);
    EXPECT_EQ(term.WaitExit(), c.status);
    std::vector<LogLineForTest> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].ident, "kovdesk");
    EXPECT_EQ(lines[0].priority, c.priority);
    EXPECT_EQ(std::regex_replace(lines[0].message, std::regex(", [0-9]+ (ms|s)$"), ""),
              c.line);
  }
}

}  // namespace

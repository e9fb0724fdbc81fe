// The desk as the sysop meets it: the real kovdesk in a terminal of its
// own (a tmux server per test, so that tests run side by side), keys typed
// with send-keys and the screen read with capture-pane.
//
//   DeskTerminal term(st, 80, 25);
//   term.WaitFor("F1 for Help");
//   term.Keys({"Down", "Enter", "F10", "y"});
//   EXPECT_EQ(term.WaitExit(), 1);
//
// A small shell wrapper runs kovdesk in the station directory, then writes
// its exit status to a file and the terminal settings after it to another,
// and keeps the terminal open, so that what the desk left on it can be read.
#ifndef TESTS_DESK_TERMINAL_H_
#define TESTS_DESK_TERMINAL_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/station.h"

class DeskTerminal {
 public:
  // Starts kovdesk in |st| on a terminal of |columns| x |rows|, with |env|
  // added to its environment (where the log is off unless |env| says).
  DeskTerminal(const Station& st, int columns, int rows,
               const std::map<std::string, std::string>& env = {});
  ~DeskTerminal();
  DeskTerminal(const DeskTerminal&) = delete;
  DeskTerminal& operator=(const DeskTerminal&) = delete;

  // Sends tmux key names ("Down", "F10", "Enter", "Escape", "y", "C-c").
  void Keys(const std::vector<std::string>& keys);
  // The screen, one string per row, each as wide as the terminal (UTF-8).
  // With |escapes| the rows carry the escape sequences of their attributes.
  std::vector<std::string> Screen(bool escapes = false);
  // Polls the screen until one of its rows contains |text|; fails the test
  // after 10 seconds. Returns the screen.
  std::vector<std::string> WaitFor(std::string_view text, bool escapes = false);
  // Polls until |row| (1-based) of the screen equals |text| padded with
  // blanks; fails after 10 seconds.
  void WaitForRow(int row, std::string_view text);
  // Waits for kovdesk to end; its exit status (128 + signal when killed).
  int WaitExit();
  // The terminal settings (stty -a) after kovdesk ended.
  std::string TerminalSettings();
  // The process id of kovdesk while it runs.
  int Pid();

  // The whole screen as one text, for failure messages.
  static std::string Show(const std::vector<std::string>& screen);

 private:
  std::string Tmux(const std::string& args);
  const Station& st_;
  std::string socket_;
  int columns_, rows_;
};

#endif  // TESTS_DESK_TERMINAL_H_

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

#include <functional>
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

  // Sends tmux key names ("Down", "F10", "Enter", "Escape", "y", "C-c"),
  // each once the desk waits for a key (it sleeps, its terminal out of
  // canonical mode), and waits until the desk has read it, so that no two
  // keys reach one read: there, Escape and a key read as Alt and that key,
  // and an escape sequence and a key as one extended key. After Escape the
  // next key is also held back for longer than the desk's Escape delay. A
  // control key (C-c) raises its signal in the terminal and is only sent.
  void Keys(const std::vector<std::string>& keys);
  // The screen, one string per row, each as wide as the terminal (UTF-8).
  // With |escapes| the rows carry the escape sequences of their attributes.
  std::vector<std::string> Screen(bool escapes = false);
  // Polls the screen until one of its rows contains |text|; fails the test
  // once a minute has passed. Returns the screen.
  std::vector<std::string> WaitFor(std::string_view text, bool escapes = false);
  // Polls until |row| (1-based) of the screen equals |text| padded with
  // blanks; fails once a minute has passed.
  void WaitForRow(int row, std::string_view text);
  // Polls until |done| holds; fails the test, naming |what|, once a minute
  // has passed. Returns whether it holds.
  bool WaitUntil(const std::function<bool()>& done, std::string_view what);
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
  // The bytes kovdesk has read so far, from files and the terminal alike;
  // -1 once it is gone.
  long long BytesRead();
  // Whether kovdesk has ended (or is ending).
  bool Ended();
  // Whether kovdesk sleeps (waits for something, such as a key).
  bool Sleeps();
  // Whether the terminal is out of canonical mode: kovdesk reads keys.
  bool ReadsKeys();
  void SendKey(const std::string& key);

  const Station& st_;
  std::string socket_;
  int columns_, rows_;
  int pid_ = -1;
  std::string paneTty_;
};

#endif  // TESTS_DESK_TERMINAL_H_

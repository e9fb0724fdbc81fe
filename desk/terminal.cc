/*
 * Turns stop signals into a flag that the program polls, and reads the terminal's size and single
 * keys. The handler set by CatchStopSignals stores the signal's number in g_stopSignal;
 * ReadPlainKey stops waiting when it is set, and DieOfStopSignal ends the process by that same
 * signal. Once HoldStopSignals has blocked the signals, a new one no longer sets the flag.
 */
#include "desk/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

volatile sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int signal) { g_stopSignal = signal; }

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

bool TerminalSize(int& columns, int& rows) {
  struct winsize ws {};
  if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return false;
  columns = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

void CatchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting read returns
  for (int s : kStopSignals) sigaction(s, &sa, nullptr);
}

bool StopRequested() { return g_stopSignal != 0; }

void HoldStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void DieOfStopSignal() {
  int s = g_stopSignal != 0 ? g_stopSignal : SIGTERM;
  // The default action must be back before the signal is unblocked and raised, or OnStopSignal
  // would run again instead of the process ending by the signal.
  signal(s, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, s);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(s);
  _exit(128 + s);
}

int ReadPlainKey() {
  // Bytes of an earlier read that were more than one key.
  static unsigned char pending[64];
  static size_t pendingStart = 0, pendingEnd = 0;
  if (pendingStart < pendingEnd) return pending[pendingStart++];

  struct termios saved {};
  bool raw = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (raw) {
    struct termios t = saved;
    // ISIG is left as it is, so where it is set Ctrl-C still arrives as SIGINT and not as a key.
    t.c_lflag &= ~(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  int key = -1;
  while (!StopRequested()) {
    ssize_t n = read(STDIN_FILENO, pending, sizeof pending);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // The terminal sends an extended key as one escape sequence in one
    // write: it is read whole.
    if (pending[0] == 0x1B && n > 1) {
      // A lone Esc (n == 1) takes the other branch and returns 27.
      key = 0;
    } else {
      key = pending[0];
      // When one read brings "yn", y is returned now and n by the next call.
      pendingStart = 1;
      pendingEnd = static_cast<size_t>(n);
    }
    break;
  }
  if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return StopRequested() ? -1 : key;
}

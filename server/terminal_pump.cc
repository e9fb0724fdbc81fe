#include "server/terminal_pump.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

pid_t g_pump = -1;

// Copies |from| to |terminal| until the run closes its end of the pipe. A
// terminal that fails (hung up) gets nothing more, but the pipe is still
// emptied, so that the run never waits on a reader that is gone.
[[noreturn]] void Pump(int from, int terminal) {
  char buf[16384];
  bool failed = false;
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n && !failed;) {
      ssize_t w = ::write(terminal, buf + at, static_cast<size_t>(n - at));
      if (w > 0) {
        at += w;
      } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A terminal left non-blocking by another program: wait for room.
        struct pollfd room = {terminal, POLLOUT, 0};
        if (poll(&room, 1, -1) < 0 && errno != EINTR) failed = true;
      } else if (w < 0 && errno != EINTR) {
        failed = true;
      }
    }
  }
  _exit(0);
}

}  // namespace

bool StartTerminalPump() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  if (pid == 0) {
    // The pump holds the terminal and the pipe's reading end, nothing else:
    // no file of the run stays open because the pump still runs.
    const int terminal = dup(STDOUT_FILENO);
    if (terminal < 0) _exit(1);
    const unsigned lo = static_cast<unsigned>(std::min(ends[0], terminal));
    const unsigned hi = static_cast<unsigned>(std::max(ends[0], terminal));
    if (lo > 0) close_range(0, lo - 1, 0);
    if (hi > lo + 1) close_range(lo + 1, hi - 1, 0);
    close_range(hi + 1, ~0U, 0);
    Pump(ends[0], terminal);
  }
  ::close(ends[0]);
  if (dup2(ends[1], STDOUT_FILENO) < 0) {
    // Nobody would read the terminal's text: the pump is told to end.
    ::close(ends[1]);
    waitpid(pid, nullptr, 0);
    return false;
  }
  ::close(ends[1]);
  g_pump = pid;
  return true;
}

void StopTerminalPump() {
  if (g_pump < 0) return;
  std::fflush(stdout);
  ::close(STDOUT_FILENO);  // the pump reads to the end of the pipe and ends
  while (waitpid(g_pump, nullptr, 0) < 0 && errno == EINTR) {
  }
  g_pump = -1;
}

#include "codec/terminal_pump.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>

namespace {

int g_terminal = -1;  // the terminal, moved off standard output
int g_pipe = -1;      // the pump's end of the pipe
pthread_t g_thread;

// Copies the pipe to the terminal until the run closes its end. A terminal
// that fails (hung up) gets nothing more, but the pipe is still emptied, so
// that the run never waits on a reader that is gone.
void* Pump(void*) {
  static char buf[16384];
  bool failed = false;
  for (;;) {
    ssize_t n = ::read(g_pipe, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n && !failed;) {
      ssize_t w = ::write(g_terminal, buf + at, static_cast<size_t>(n - at));
      if (w > 0) {
        at += w;
      } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A terminal left non-blocking by another program: wait for room.
        struct pollfd room = {g_terminal, POLLOUT, 0};
        if (poll(&room, 1, -1) < 0 && errno != EINTR) failed = true;
      } else if (w < 0 && errno != EINTR) {
        failed = true;
      }
    }
  }
  return nullptr;
}

}  // namespace

bool StartTerminalPump() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  g_terminal = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (g_terminal < 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
    if (g_terminal >= 0) ::close(g_terminal);
    ::close(ends[0]);
    ::close(ends[1]);
    g_terminal = -1;
    return false;
  }
  ::close(ends[1]);
  g_pipe = ends[0];
  if (pthread_create(&g_thread, nullptr, Pump, nullptr) != 0) {
    // Nobody would read the pipe: the terminal goes back where it was.
    dup2(g_terminal, STDOUT_FILENO);
    ::close(g_terminal);
    ::close(g_pipe);
    g_terminal = g_pipe = -1;
    return false;
  }
  return true;
}

void StopTerminalPump() {
  if (g_pipe < 0) return;
  std::fflush(stdout);
  ::close(STDOUT_FILENO);  // the pump reads to the end of the pipe and stops
  pthread_join(g_thread, nullptr);
  ::close(g_pipe);
  ::close(g_terminal);
  g_pipe = g_terminal = -1;
}

#include "codec/terminal_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

struct Writer {
  int pipe = -1;      // the read end
  int terminal = -1;  // the terminal, standard output as it was
  pthread_t thread;
  bool running = false;
};
Writer g_writer;

// Copies the pipe into the terminal until the pipe's writer closes it. When
// the terminal refuses a write (it hung up), the rest is read and dropped,
// so that the run never waits on a full pipe.
void* CopyToTerminal(void*) {
  static char buf[16 * 1024];
  bool writing = true;
  for (;;) {
    ssize_t n = read(g_writer.pipe, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t done = 0; writing && done < n;) {
      ssize_t w = write(g_writer.terminal, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        writing = false;
        break;
      }
      done += w;
    }
  }
  return nullptr;
}

}  // namespace

bool StartTerminalWriter() {
  if (g_writer.running || isatty(STDOUT_FILENO) != 1) return false;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  const int terminal = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  g_writer.pipe = ends[0];
  g_writer.terminal = terminal;
  bool ok = terminal >= 0 && pthread_create(&g_writer.thread, nullptr, CopyToTerminal,
                                            nullptr) == 0;
  if (ok && dup2(ends[1], STDOUT_FILENO) < 0) {
    // The thread is running: let it see the end of an empty pipe.
    close(ends[1]);
    pthread_join(g_writer.thread, nullptr);
    ends[1] = -1;
    ok = false;
  }
  if (ends[1] >= 0) close(ends[1]);
  if (!ok) {
    close(ends[0]);
    if (terminal >= 0) close(terminal);
    g_writer = Writer{};
    return false;
  }
  g_writer.running = true;
  return true;
}

void FinishTerminalWriter() {
  if (!g_writer.running) return;
  std::fflush(stdout);
  // Standard output is the terminal again; that closes the pipe's last
  // write end, and the writer ends once it has written what the pipe holds.
  dup2(g_writer.terminal, STDOUT_FILENO);
  pthread_join(g_writer.thread, nullptr);
  close(g_writer.pipe);
  close(g_writer.terminal);
  g_writer = Writer{};
}

// The terminal pump as a run meets it: each case runs in a child process of
// its own (the pump takes over standard output), whose exit status tells
// what it found; the "terminal" is a pipe whose other end the case reads.
#include "codec/terminal_pump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// What a child's exit status says.
enum ChildStatus {
  kChildOk = 0,
  kNoPump = 1,         // StartTerminalPump refused
  kProcessLeft = 2,    // a process of the pump outlived StopTerminalPump
  kTerminalShort = 3,  // the terminal had not taken everything at the stop
  kTerminalWrong = 4,  // the terminal got other bytes
};

// Bytes that show where a piece went missing or came twice.
std::string Text(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += std::to_string(i) + ' ';
  text.resize(size);
  return text;
}

// Starts |body| in a child process, which ends with what it returns.
pid_t Spawn(const std::function<int()>& body) {
  std::fflush(nullptr);  // nothing buffered here is written twice
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// The exit status of the child |pid|, -1 when it did not exit.
int ExitStatus(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Everything that comes out of |fd| until its writers are gone.
std::string ReadToEnd(int fd) {
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// Standard output becomes |terminal|; the run's other copy goes.
void OutputTo(int terminal) {
  dup2(terminal, STDOUT_FILENO);
  close(terminal);
}

// When StopTerminalPump returns, the terminal has every byte written before
// it, the last ones still in the stream's buffer included, and no process of
// the pump is left: what the run's caller shows next comes after them.
TEST(TerminalPump, StopReturnsOnceTheTerminalHasEverything) {
  const std::string text = Text(256 * 1024);
  int terminal[2];
  ASSERT_EQ(pipe(terminal), 0);
  // Room for all of it: the terminal never holds the pump back.
  ASSERT_GE(fcntl(terminal[1], F_SETPIPE_SZ, 1 << 20), static_cast<int>(text.size()));
  const pid_t run = Spawn([&] {
    OutputTo(terminal[1]);
    if (!StartTerminalPump()) return kNoPump;
    std::fwrite(text.data(), 1, text.size() - 100, stdout);
    std::fflush(stdout);
    std::fputs(text.c_str() + text.size() - 100, stdout);  // still buffered
    StopTerminalPump();
    if (waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) return kProcessLeft;
    int queued = 0;
    if (ioctl(terminal[0], FIONREAD, &queued) != 0 ||
        queued != static_cast<int>(text.size()))
      return kTerminalShort;
    return ReadToEnd(terminal[0]) == text ? kChildOk : kTerminalWrong;
  });
  close(terminal[0]);
  close(terminal[1]);
  EXPECT_EQ(ExitStatus(run), kChildOk);
}

// A terminal that another program left non-blocking refuses a write while
// it is full: the pump waits for room and goes on, every byte in order. The
// terminal holds one page and is full before the pump writes at all; it is
// read only once the run has handed the pump more than that, so the pump
// meets it full at its first write and many times after.
TEST(TerminalPump, NonBlockingTerminalGetsEveryByte) {
  const std::string text = Text(1024 * 1024);
  int terminal[2], handed[2];
  ASSERT_EQ(pipe(terminal), 0);
  ASSERT_EQ(pipe(handed), 0);
  ASSERT_GT(fcntl(terminal[1], F_SETPIPE_SZ, 4096), 0);
  ASSERT_EQ(fcntl(terminal[1], F_SETFL, fcntl(terminal[1], F_GETFL) | O_NONBLOCK), 0);
  std::string before;
  for (const char c : Text(64 * 1024)) {
    if (write(terminal[1], &c, 1) != 1) break;
    before += c;
  }
  ASSERT_EQ(errno, EAGAIN);
  const size_t first = 48 * 1024;  // the pump's pipe holds it, read or not
  const pid_t run = Spawn([&] {
    close(terminal[0]);
    close(handed[0]);
    OutputTo(terminal[1]);
    if (!StartTerminalPump()) return kNoPump;
    std::fwrite(text.data(), 1, first, stdout);
    std::fflush(stdout);
    if (write(handed[1], "W", 1) != 1) return kNoPump;
    std::fwrite(text.data() + first, 1, text.size() - first, stdout);
    StopTerminalPump();
    return kChildOk;
  });
  close(terminal[1]);
  close(handed[1]);
  char said = 0;
  EXPECT_EQ(read(handed[0], &said, 1), 1);
  close(handed[0]);
  const std::string got = ReadToEnd(terminal[0]);
  close(terminal[0]);
  EXPECT_EQ(ExitStatus(run), kChildOk);
  EXPECT_EQ(got.size(), before.size() + text.size());
  EXPECT_TRUE(got == before + text);
}

}  // namespace

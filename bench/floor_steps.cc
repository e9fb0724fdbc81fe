/*
 * Does a run's surrounding system work with plain system calls: taking locks, reading files,
 * sending a log line and writing output. The callers take the locks first and hold them through
 * their file work, release them, then log and write console text. Failures come back as false or
 * -1, except in the log step, which drops them silently.
 */
#include "bench/floor_steps.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

bool TakeStationLocks(StationLocks* locks) {
  locks->station = ::open(".", O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  // Without LOCK_NB this waits until another holder lets go. On a failure the descriptors opened
  // so far stay in the struct.
  if (locks->station < 0 || ::flock(locks->station, LOCK_EX) != 0) return false;
  locks->config = ::open("KOVRAN.CFG", O_RDONLY | O_CLOEXEC);
  if (locks->config < 0 || ::flock(locks->config, LOCK_EX) != 0) return false;
  char buf[kFloorReadBlock];
  if (ReadBlocks(locks->config, buf) < 0) return false;
  // No lock is there: the look fails, as it does in kovran's runs here.
  const int stale = ::open(kFloorLock, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (stale >= 0) ::close(stale);
  return true;
}

// Closing the descriptors is what drops the flock locks. Fields still at -1 are skipped, so a
// half-taken set can be released too.
void ReleaseStationLocks(StationLocks* locks) {
  if (locks->config >= 0) ::close(locks->config);
  if (locks->station >= 0) ::close(locks->station);
  locks->config = locks->station = -1;
}

long ReadBlocks(int fd, char* buf) {
  long total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf, kFloorReadBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    total += n;
    // Each read overwrites buf from its start. A file of 40,000 bytes takes reads of 16,384,
    // 16,384 and 7,232; one of exactly 16,384 needs a second read, which returns 0.
    if (static_cast<size_t>(n) < kFloorReadBlock) return total;
  }
}

bool ReadMessage() {
  const int fd = ::open(kFloorMessage, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[kFloorReadBlock];
  const bool ok = ReadBlocks(fd, buf) >= 0;
  ::close(fd);
  return ok;
}

void SendLogLine() {
  const char* log = std::getenv("KOVRAN_LOG");
  if (log != nullptr && std::strcmp(log, "off") == 0) return;
  const char* path = std::getenv("KOVRAN_LOG_SOCKET");
  if (path == nullptr || *path == '\0') path = "/dev/log";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Equal length is refused too, since strcpy also needs room for the terminating null.
  if (std::strlen(path) >= sizeof addr.sun_path) return;
  std::strcpy(addr.sun_path, path);
  // A line of about the length of kovran's, in the form syslog(3) writes.
  const time_t now = std::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  char line[256];
  const int n = std::snprintf(line, sizeof line,
                              "<30>%s kovran[%ld]: the file work of a run of kovran "
                              "without its coding, done by a floor program of "
                              "kovbench: status 0",
                              stamp, static_cast<long>(::getpid()));
  // Non-blocking, so a full log socket cannot stall the timed run.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  ::sendto(fd, line, static_cast<size_t>(n), MSG_DONTWAIT | MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  ::close(fd);
}

bool WriteAll(int fd, const char* data, size_t bytes) {
  while (bytes > 0) {
    const ssize_t n = ::write(fd, data, bytes);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 counts as failure, or the loop might never end.
    if (n <= 0) return false;
    data += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteConsole(size_t bytes) {
  const std::string text(bytes, '.');
  return WriteAll(1, text.data(), text.size());
}

long CountArg(const char* text) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  // Rejects "", "12x" and "-5".
  return end != text && *end == '\0' && n >= 0 ? n : -1;
}

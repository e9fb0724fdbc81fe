// kovbench_request_floor: the file work of kovran's answer to a file
// request, without the encoding, in a station of kovbench.
//
//   kovbench_request_floor DATA PARTS MAIL_BYTES CONSOLE_BYTES
//
// As kovran does it: the station's locks, the message read, the requested
// file DATA opened and read in blocks of 16 KB; after the first block the
// lock of the mail files taken (a temporary lock file written and linked
// to mail/MAIL.LCK, the mail file recorded in it), mail/MAIL.IN opened for
// appending, and one append per part as soon as the part's bytes have been
// read: PARTS appends of MAIL_BYTES in all, the bytes of the file copied
// into the message, not coded. Then the mail file closed, the lock removed,
// the log line sent and CONSOLE_BYTES of console text written. Status 0, or
// 1 when a step fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/floor_steps.h"

namespace {

// The lock of the mail files as kovran takes it: a file of its own written
// first and then linked to the lock's name, then the mail file recorded in
// it with its length before the first append.
bool TakeMailLock(const char* mail) {
  char temp[64];
  std::snprintf(temp, sizeof temp, "%sK%X.LTM", kFloorMailDir,
                static_cast<unsigned>(::getpid()));
  const int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const std::string pid = std::to_string(::getpid()) + "\r\n";
  const bool written = WriteAll(fd, pid.data(), pid.size());
  ::close(fd);
  if (!written || ::link(temp, kFloorLock) != 0 || ::unlink(temp) != 0) return false;
  struct stat st;
  const long length = ::stat(mail, &st) == 0 ? static_cast<long>(st.st_size) : 0;
  const int lock = ::open(kFloorLock, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (lock < 0) return false;
  const std::string record = std::to_string(length) + " " + mail + "\r\n";
  const bool ok =
      ::lseek(lock, 0, SEEK_END) >= 0 && WriteAll(lock, record.data(), record.size());
  ::close(lock);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s DATA PARTS MAIL_BYTES CONSOLE_BYTES\n", argv[0]);
    return 1;
  }
  const long parts = CountArg(argv[2]), mailBytes = CountArg(argv[3]),
             consoleBytes = CountArg(argv[4]);
  if (parts < 1 || mailBytes < parts || consoleBytes < 0) return 1;

  StationLocks locks;
  if (!TakeStationLocks(&locks) || !ReadMessage()) return 1;
  const int data = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (data < 0 || ::fstat(data, &st) != 0) return 1;
  const long size = static_cast<long>(st.st_size);
  const long partBytes = (size + parts - 1) / parts;
  const long messageBytes = mailBytes / parts;

  // The bytes read and not yet sent, and one message as big as kovran's.
  std::vector<char> pending(kFloorReadBlock + static_cast<size_t>(partBytes));
  std::vector<char> message(static_cast<size_t>(messageBytes + mailBytes % parts));
  size_t held = 0;
  long read = 0, sent = 0;
  int mail = -1;
  while (sent < parts) {
    if (read < size) {
      const ssize_t n = ::read(data, pending.data() + held, kFloorReadBlock);
      if (n <= 0) return 1;
      held += static_cast<size_t>(n);
      read += n;
    }
    if (mail < 0) {
      if (!TakeMailLock(kFloorImport)) return 1;
      mail = ::open(kFloorImport, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                    0666);
      if (mail < 0) return 1;
    }
    // Every part whose bytes are all there goes out now.
    size_t at = 0;
    while (sent < parts &&
           (held - at >= static_cast<size_t>(partBytes) || read == size)) {
      const size_t take = std::min(held - at, static_cast<size_t>(partBytes));
      const size_t bytes =
          static_cast<size_t>(messageBytes + (sent == parts - 1 ? mailBytes % parts : 0));
      std::memcpy(message.data(), pending.data() + at, std::min(take, bytes));
      if (!WriteAll(mail, message.data(), bytes)) return 1;
      at += take;
      ++sent;
    }
    std::memmove(pending.data(), pending.data() + at, held - at);
    held -= at;
  }
  ::close(data);
  if (::close(mail) != 0 || ::unlink(kFloorLock) != 0) return 1;
  ReleaseStationLocks(&locks);
  SendLogLine();
  return WriteConsole(static_cast<size_t>(consoleBytes)) ? 0 : 1;
}

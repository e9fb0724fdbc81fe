// A system log socket of a test's own: a Unix datagram socket bound at a
// path, for KOVRAN_LOG_SOCKET, and the lines that reached it, read apart
// field by field.
//
//   LogSocketForTest log(dir + "/log.sock");
//   ... a run with KOVRAN_LOG_SOCKET=log.path() ...
//   std::vector<LogLineForTest> lines = log.Lines();
//   EXPECT_EQ(lines[0].priority, 3 * 8 + 6);  // daemon, info
#ifndef COMMON_LOG_SOCKET_FOR_TEST_H_
#define COMMON_LOG_SOCKET_FOR_TEST_H_

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

// One datagram as syslog(3) writes it: "<PRI>Mmm dd hh:mm:ss IDENT[PID]: MESSAGE".
struct LogLineForTest {
  std::string datagram;  // as received
  bool parsed = false;   // it has the form above
  int priority = -1;
  std::string stamp;
  std::string ident;
  long pid = 0;
  std::string message;
};

inline LogLineForTest ParseLogDatagram(const std::string& datagram) {
  static const std::regex form(
      R"(<([0-9]+)>((?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] )"
      R"([0-2][0-9]:[0-5][0-9]:[0-6][0-9]) ([a-z]+)\[([0-9]+)\]: (.*))");
  LogLineForTest line;
  line.datagram = datagram;
  std::smatch m;
  if (!std::regex_match(datagram, m, form)) return line;
  line.parsed = true;
  line.priority = std::stoi(m[1]);
  line.stamp = m[2];
  line.ident = m[3];
  line.pid = std::stol(m[4]);
  line.message = m[5];
  return line;
}

class LogSocketForTest {
 public:
  explicit LogSocketForTest(std::string path) : path_(std::move(path)) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    unlink(path_.c_str());
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~LogSocketForTest() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  LogSocketForTest(const LogSocketForTest&) = delete;
  LogSocketForTest& operator=(const LogSocketForTest&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // The environment of a run whose lines come here.
  std::map<std::string, std::string> Env() const {
    return {{"KOVRAN_LOG", "syslog"}, {"KOVRAN_LOG_SOCKET", path_}};
  }

  // Every datagram that has come since the last call, in order.
  std::vector<LogLineForTest> Lines() {
    std::vector<LogLineForTest> lines;
    char buf[65536];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0) break;
      lines.push_back(ParseLogDatagram(std::string(buf, static_cast<size_t>(n))));
    }
    return lines;
  }

  // Fills the socket's queue from a socket of the test until it takes no
  // more: the next sender must drop its line or wait. The number of
  // datagrams queued.
  int Fill() {
    int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    int queued = 0;
    const char filler[] = "<30>Jan  1 00:00:00 filler[1]: x";
    while (queued < 100000 &&
           sendto(sender, filler, sizeof filler - 1, MSG_DONTWAIT,
                  reinterpret_cast<sockaddr*>(&addr), sizeof addr) > 0) {
      ++queued;
    }
    close(sender);
    return queued;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

#endif  // COMMON_LOG_SOCKET_FOR_TEST_H_

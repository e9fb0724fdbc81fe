#include "common/run_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/mail_append.h"

namespace {

constexpr const char* kSystemLogSocket = "/dev/log";
constexpr int kFacilityDaemon = 3 << 3;

// English month names whatever the locale: syslog daemons read them.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char* LevelWord(LogLevel level) {
  switch (level) {
    case LogLevel::kError:
      return "err";
    case LogLevel::kWarning:
      return "warning";
    case LogLevel::kNotice:
      return "notice";
    case LogLevel::kInfo:
      break;
  }
  return "info";
}

// The length of the UTF-8 character at the start of |text|, or 0 when it
// begins with a byte that starts none.
size_t Utf8Length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (n == 0 || text.size() < n || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < n; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return n;
}

struct LocalTime {
  struct tm tm;
  bool ok;
};

LocalTime LocalTimeOf(time_t now) {
  LocalTime t{};
  t.ok = localtime_r(&now, &t.tm) != nullptr;
  return t;
}

// The destination the environment names: nullptr for none, else the path
// of a socket (|*socket| true) or of a file.
const char* Destination(bool* socket) {
  const char* log = std::getenv("KOVRAN_LOG");
  *socket = log == nullptr || *log == '\0' || std::strcmp(log, "syslog") == 0;
  if (!*socket) return std::strcmp(log, "off") == 0 ? nullptr : log;
  const char* path = std::getenv("KOVRAN_LOG_SOCKET");
  return path != nullptr && *path != '\0' ? path : kSystemLogSocket;
}

// Sends |bytes| on a new non-blocking socket of |type| to |addr|; the error
// number of a failure, or 0.
int SendOn(int type, const sockaddr_un& addr, std::string_view bytes) {
  const int fd = socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  const auto* to = reinterpret_cast<const sockaddr*>(&addr);
  int error = 0;
  // A full queue answers EAGAIN at once: the line is dropped.
  if (type == SOCK_DGRAM) {
    if (sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL, to,
               sizeof addr) < 0)
      error = errno;
  } else if (connect(fd, to, sizeof addr) != 0 ||
             send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
    error = errno;
  }
  close(fd);
  return error;
}

// One datagram, as syslog(3) sends it; a log socket of the stream kind
// (some syslog daemons make one) takes the line ended by a NUL instead.
void SendDatagram(const char* path, const std::string& datagram) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr.sun_path) return;
  std::strcpy(addr.sun_path, path);
  if (SendOn(SOCK_DGRAM, addr, datagram) == EPROTOTYPE)
    SendOn(SOCK_STREAM, addr, std::string_view(datagram.c_str(), datagram.size() + 1));
}

void AppendLine(const char* path, const std::string& line) {
  // Non-blocking, so that a FIFO without a reader is no place to wait.
  const int fd =
      open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return;
  // A write past the file-size limit would end the run with SIGXFSZ: it is
  // ignored for this one write, which then fails as any other.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const bool held = sigaction(SIGXFSZ, &ignore, &old) == 0;
  (void)write(fd, line.data(), line.size());
  if (held) sigaction(SIGXFSZ, &old, nullptr);
  close(fd);
}

}  // namespace

bool RunLogOn() {
  const char* log = std::getenv("KOVRAN_LOG");
  return log == nullptr || std::strcmp(log, "off") != 0;
}

std::string LogText(std::string_view message) {
  std::string copy;
  std::string_view text = WithoutControlBytes(message, &copy);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += c == '\t' || c == '\n' ? ' ' : static_cast<char>(c);
      ++i;
    } else if (size_t n = Utf8Length(text.substr(i)); n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += '?';
      ++i;
    }
  }
  if (out.size() > kMaxLogMessage) {
    // Cut before a character, never inside one.
    size_t cut = kMaxLogMessage - 3;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out += "...";
  }
  return out;
}

std::string OneLine(std::string_view text) {
  std::string line;
  for (char c : text) {
    const bool blank = c == '\n' || c == '\r' || c == ' ' || c == '\t';
    if (blank && (line.empty() || line.back() == ' ')) continue;
    line += blank ? ' ' : c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string SyslogDatagram(std::string_view ident, LogLevel level,
                           std::string_view message, time_t now, long pid) {
  char head[64];
  const LocalTime t = LocalTimeOf(now);
  const int priority = kFacilityDaemon | static_cast<int>(level);
  if (t.ok) {
    std::snprintf(head, sizeof head, "<%d>%s %2d %02d:%02d:%02d ", priority,
                  kMonths[t.tm.tm_mon % 12], t.tm.tm_mday, t.tm.tm_hour, t.tm.tm_min,
                  t.tm.tm_sec);
  } else {
    std::snprintf(head, sizeof head, "<%d>", priority);
  }
  std::string datagram = head;
  datagram.append(ident);
  datagram += "[" + std::to_string(pid) + "]: ";
  datagram += LogText(message);
  return datagram;
}

std::string LogFileLine(std::string_view ident, LogLevel level, std::string_view message,
                        time_t now, long pid) {
  char stamp[64] = "";
  const LocalTime t = LocalTimeOf(now);
  if (t.ok) {
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ",
                  t.tm.tm_year + 1900, t.tm.tm_mon + 1, t.tm.tm_mday, t.tm.tm_hour,
                  t.tm.tm_min, t.tm.tm_sec);
  }
  std::string line = stamp;
  line.append(ident);
  line += "[" + std::to_string(pid) + "] " + LevelWord(level) + ": ";
  line += LogText(message);
  line += "\n";
  return line;
}

void WriteRunLog(std::string_view ident, LogLevel level, std::string_view message) {
  bool socket = false;
  const char* path = Destination(&socket);
  if (path == nullptr) return;
  const time_t now = std::time(nullptr);
  const long pid = static_cast<long>(getpid());
  if (socket) {
    SendDatagram(path, SyslogDatagram(ident, level, message, now, pid));
  } else {
    AppendLine(path, LogFileLine(ident, level, message, now, pid));
  }
}

std::string RunClock::Elapsed() const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start_)
                      .count();
  if (ms < 10000) return std::to_string(ms) + " ms";
  return std::to_string(ms / 1000) + " s";
}

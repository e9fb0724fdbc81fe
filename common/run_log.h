// The log of the programs' runs: one line per run of kovran, kovdesk and
// kovfeed, for the sysop, who never sees the console of a run that the host
// or a schedule starts.
//
// Where a line goes is read from the environment each time one is written:
//   KOVRAN_LOG unset, empty or "syslog": the system log socket /dev/log (or
//     the socket KOVRAN_LOG_SOCKET names), one datagram per line in the form
//     syslog(3) writes, "<PRI>Mmm dd hh:mm:ss IDENT[PID]: MESSAGE", facility
//     daemon, so that journald and every syslog daemon keep it;
//   KOVRAN_LOG=off: nowhere;
//   KOVRAN_LOG=PATH: appended to that file with one write per line,
//     "YYYY-MM-DD hh:mm:ss IDENT[PID] LEVEL: MESSAGE\n".
//
// A line is never waited for: the socket is non-blocking, and a line that
// the log daemon does not take at once is dropped, as is a line for a
// missing socket or for a file that cannot be written. Nothing is printed
// and nothing is returned: a log that cannot be written never changes what
// a run does. The log is no file of the station: it is written with the
// system's own calls, not through the DOS file layer, whose name rules and
// fault seam are for the station's files.
#ifndef COMMON_RUN_LOG_H_
#define COMMON_RUN_LOG_H_

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

// Syslog severities.
enum class LogLevel : int { kError = 3, kWarning = 4, kNotice = 5, kInfo = 6 };

// The more severe of two levels.
inline LogLevel MoreSevere(LogLevel a, LogLevel b) {
  return static_cast<int>(a) < static_cast<int>(b) ? a : b;
}

// False when KOVRAN_LOG is "off": work done only for the log can be left.
bool RunLogOn();

// Writes |message| as the line of |ident| ("kovran", "kovdesk", "kovfeed")
// at |level|, where the environment says.
void WriteRunLog(std::string_view ident, LogLevel level, std::string_view message);

// |message| as it is written: the control bytes replaced as in the mail
// (WithoutControlBytes), a tab or line feed as a blank, each byte that is
// no part of a UTF-8 character as "?" (journald hides a line that is not
// UTF-8), and cut to kMaxLogMessage bytes, ending in "...".
inline constexpr size_t kMaxLogMessage = 2000;
std::string LogText(std::string_view message);

// A message text as one line of the log: line ends and runs of blanks as
// one blank, none at either end.
std::string OneLine(std::string_view text);

// The datagram for the socket and the line for a file, at time |now| for
// process |pid|.
std::string SyslogDatagram(std::string_view ident, LogLevel level,
                           std::string_view message, time_t now, long pid);
std::string LogFileLine(std::string_view ident, LogLevel level, std::string_view message,
                        time_t now, long pid);

// The time a run takes, from the clock's making: "12 ms", or "75 s" from
// ten seconds on.
class RunClock {
 public:
  RunClock() : start_(std::chrono::steady_clock::now()) {}
  std::string Elapsed() const;

 private:
  std::chrono::steady_clock::time_point start_;
};

#endif  // COMMON_RUN_LOG_H_

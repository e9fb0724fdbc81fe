// The test station: a temporary directory laid out as the host BBS and a
// sysop would lay it out for kovran, and the means to run the real programs
// in it and look at what they leave behind.
//
//   Station st;                              // default KOVRAN.CFG, all directories
//   st.WriteMessage("msg.txt", {"SP KOVRAN < DL1ABC", "FOO.ZIP", "hello"});
//   RunResult r = st.Run({"msg.txt"});
//   EXPECT_EQ(r.status, 0);
//   std::vector<MailMessage> mail = st.Mail();
//
// Files are named relative to the station directory with "/". Text files are
// written with CR LF line ends, as on the host. With KOV_KEEP_STATION=1 in
// the environment, the directory of a test that failed is kept and its path
// printed on standard error.
#ifndef TESTS_STATION_H_
#define TESTS_STATION_H_

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/emulator.h"

// What kovran prints first in every run.
inline constexpr std::string_view kBanner =
    "\n\nKOVRAN 1.32b - automatic 7PLUS file server, by the kovran authors\n\n";

struct RunResult {
  int status = -1;  // exit status; 128 + signal number when killed
  bool signaled = false;
  std::string console;  // everything written to standard output
  std::string errors;   // standard error (sanitizer reports land here)
};

// One message of a mail file: the lines between "#" and "/EX" (both
// excluded), without their line ends.
struct MailMessage {
  std::string sendLine;
  std::string title;
  std::vector<std::string> body;
  // The whole message as the lines "#" ... "/EX", each ending in "\n".
  std::string text;
};

// A mail file split into its messages.
struct MailFile {
  std::vector<MailMessage> messages;
  bool allCrLf = true;  // every line ended in CR LF
  std::string stray;    // lines outside any "#" ... "/EX" message
};

// Splits the bytes of a mail file (MAIL.IN, ERRORS.BIG, ...) into messages.
MailFile SplitMail(std::string_view bytes);

class Station;

// Every file below |dir| of |st| (all of it when empty) with its bytes, and
// each directory as "<dir>": what a run left, to compare.
std::map<std::string, std::string> SnapshotOf(const Station& st, const std::string& dir = "");

// Turns "\n" line ends into CR LF.
std::string CrLf(std::string_view text);

// A new directory on another file system than |near| (the tmpfs at
// /dev/shm), without a trailing "/"; empty when the machine has none. The
// caller removes it.
std::string MakeDirOnOtherFileSystem(const std::string& near);

class Station {
 public:
  // The option lines of the default KOVRAN.CFG, in order, with Linux paths
  // relative to the station directory:
  //   0 bbsCall "TEST1", 1 "download/", 2 "mail/MAIL.IN", 3 "work/",
  //   4 "converted/", 5 reportTo "SYSOP", 6 "0 -1 0", 7 defaultDownload "1",
  // then the user lines "SYSOP 2", "USER1 1", "NODL 0".
  static std::vector<std::string> DefaultConfig();

  // Creates the station with the default KOVRAN.CFG and its directories
  // download, mail, work and converted.
  Station();
  // Creates the station with a KOVRAN.CFG of |configLines| and the same
  // directories.
  explicit Station(const std::vector<std::string>& configLines);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  const std::string& dir() const { return dir_; }
  std::string Path(std::string_view name) const;

  // KOVRAN.CFG from lines (line ends added, CR LF).
  void WriteConfig(const std::vector<std::string>& lines) const;
  // A text file from lines, each followed by CR LF. Returns the name.
  std::string WriteMessage(std::string_view name,
                           const std::vector<std::string>& lines) const;
  // A file with exactly these bytes; parent directories are created.
  void WriteFile(std::string_view name, std::string_view bytes) const;
  std::optional<std::string> ReadFile(std::string_view name) const;
  bool Exists(std::string_view name) const;
  void Remove(std::string_view name) const;  // a file or a whole directory tree
  void MakeDir(std::string_view name) const;
  // Names in |name| (a directory), sorted; directories end in "/".
  std::vector<std::string> List(std::string_view name) const;
  // Sets the modification time of |name| to |secondsAgo| before now.
  void SetAge(std::string_view name, long secondsAgo) const;
  // Sets the modification time of |name| to |when|.
  void SetTime(std::string_view name, time_t when) const;

  // The mail file |name| split into messages; empty when it is missing.
  MailFile Mail(std::string_view name = "mail/MAIL.IN") const;

  // Runs |program| (default: kovran under test) in the station directory.
  // The environment is this process's without KOVRAN_FAULTS, KOVRAN_EOL,
  // KOVFEED_RECORD, KOVFEED_HOSTCONF and the log's KOVRAN_LOG and
  // KOVRAN_LOG_SOCKET, plus KOVRAN_LOG=off (no line in the machine's log),
  // plus |env|. A run that takes longer than a minute is killed.
  RunResult Run(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {},
                std::string_view program = {}) const;
  // The same for kovran with standard output on a pseudo-terminal as it is
  // made (output processing on: a line feed reaches |console| as CR LF).
  RunResult RunOnTerminal(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {}) const;

 private:
  RunResult RunWith(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env,
                    std::string_view program, bool terminal) const;

  std::string dir_;
};

#endif  // TESTS_STATION_H_

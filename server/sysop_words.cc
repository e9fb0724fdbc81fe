/*
 * Answers the words a sysop types on the command line and leaves any other call to the caller.
 * RunSysopWord tries the short help forms first, then the long ones, then --check and --status; an
 * empty result says that no word matched and the arguments mean something else. The functions
 * after it serve the reports: they read the configuration without its lock, split mail paths and
 * word ages and lock holders. None of them keeps state.
 */
#include "server/sysop_words.h"

#include <cstdio>
#include <memory>
#include <string>

#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/help_words.h"
#include "common/mail_append.h"
#include "server/server_config.h"

namespace {

constexpr const char* kHelp =
    "Usage: kovran MESSAGE-FILE       answer one message that the host hands over\n"
    "       kovran KOVRANCLOCK        move the lowest numbered mail file up to the\n"
    "                                 mail file once the host has taken it\n"
    "       kovran DELETIME DAYS      delete files older than DAYS (10 or more) from\n"
    "                                 the working directory\n"
    "       kovran INQUIRYFILE FILE   answer the 7PLUS parts that kovfeed collected\n"
    "       kovran --check            check KOVRAN.CFG, the directories, the mail\n"
    "                                 directory, the import lock and the users\n"
    "       kovran --status           show what waits in the working directory and\n"
    "                                 the queued mail\n"
    "       kovran --help | -h | --version | -V\n"
    "\n"
    "kovran runs in the directory that holds KOVRAN.CFG. The mode words may be\n"
    "written in any case; --check, --status, --help and --version only as shown,\n"
    "as the only argument; -h and -V so too, and when no file bears the name.\n"
    "\n"
    "Environment:\n"
    "  KOVRAN_EOL=LF         Linux line ends in the mail files (default CR LF)\n"
    "  KOVRAN_LOCK_WAIT=N    seconds to wait for the import lock (default 120)\n"
    "  KOVRAN_LOG=WHERE      one line per run: syslog (the default: the\n"
    "                        system log), off, or a file to append it to\n"
    "  KOVRAN_LOG_SOCKET=P   the socket of the system log (default /dev/log)\n"
    "  KOVRAN_DEBUG=LIST     print on standard error, for each word of the list\n"
    "                        (commas between): config the configuration read,\n"
    "                        listings each directory read whole, memory the\n"
    "                        peak memory at exit\n"
    "  KOVRAN_FAULTS=LIST    make file operations fail, for tests\n"
    "  KOVRAN_PORTABLE=1     no vector instructions of the processor, for tests\n"
    "\n"
    "Exit statuses:\n"
    "  0    normal end, also when a request was refused and its error reply mailed\n"
    "  1    DELETIME without days or with fewer than 10; --check found a problem\n"
    "  30   missing arguments, not enough memory, an error in KOVRAN.CFG, a message\n"
    "       file that cannot be read, a directory that cannot be created\n"
    "  229  a write error on the mail file\n"
    "  231  the mail file could not be opened, locked or selected\n"
    "  255  the message could not be put into the working directory; KOVRANCLOCK\n"
    "       could not rename a mail file; the extractor met a mail-file failure\n";

constexpr const char* kVersion = "kovran 1.32b";

// "--help" for -h and "--version" for -V as the only argument, unless a
// file bears the name: then it is the message file it always was.
const char* LongFormOf(int argc, char** argv) {
  // With more arguments "-h" is no help word, so nothing is looked up on disk.
  if (argc != 2) return nullptr;
  const std::string_view word = argv[1];
  const char* longForm = word == "-h" ? "--help" : word == "-V" ? "--version" : nullptr;
  return longForm != nullptr && !DosExists(word) ? longForm : nullptr;
}

}  // namespace

// A value is the exit status of a word that was answered, and 0 is such a value; callers must test
// whether there is one, not whether it is zero.
std::optional<int> RunSysopWord(int argc, char** argv) {
  if (const char* longForm = LongFormOf(argc, argv)) {
    // The long form is put into an argument list of its own, ended by a null pointer as argv is,
    // so that both forms give the same answer. The cast only fits the string to the type of argv.
    char* words[] = {argv[0], const_cast<char*>(longForm), nullptr};
    return AnswerHelpWord(2, words, kHelp, kVersion);
  }
  if (std::optional<int> status = AnswerHelpWord(argc, argv, kHelp, kVersion))
    return status;
  // "--check" with a further argument is not taken here and falls through to the caller.
  if (argc != 2) return std::nullopt;
  const std::string_view word = argv[1];
  if (word == "--check") return CheckStation();
  if (word == "--status") return ShowStatus();
  return std::nullopt;
}

bool ReadConfigToLook(ServerConfig* config) {
  std::unique_ptr<DosFile> in = ReadConfig(config, /*lock=*/false);
  // True only when the file was read and also closed without an error.
  return in && in->Close();
}

std::string MailDirOf(std::string_view mailPath) {
  size_t sep = LastDosSeparator(mailPath);
  if (sep == std::string_view::npos) return "";
  // The separator stays on, so that a file name can be appended directly: "mail/" and "MAIL.000"
  // give "mail/MAIL.000".
  return std::string(mailPath.substr(0, sep + 1));
}

std::string OrCurrentDir(std::string path) { return path.empty() ? "." : path; }

// Divisions round down, and a unit is kept until two of the next are full: 7199 gives "119 min",
// 7200 "2 h", 172799 "47 h" and 172800 "2 days".
std::string AgeText(time_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 2 * 3600) return std::to_string(seconds / 60) + " min";
  if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " h";
  return std::to_string(seconds / 86400) + " days";
}

std::string LockHolderText(const LockHolder& holder) {
  // A process id comes first; without one, an empty lock is told apart from one with other
  // content.
  const std::string whose = holder.pid > 0 ? "process " + std::to_string(holder.pid)
                            : holder.empty ? "empty"
                                           : "no process id in it";
  return whose + ", " + (holder.age ? AgeText(*holder.age) + " old" : "age unknown");
}

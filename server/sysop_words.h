// The sysop's words: kovran --help, --version, --check and --status. Each
// stands alone as the only argument; none prints the banner, changes a file,
// takes a lock or waits. Any other command line is an ordinary run.
#ifndef SERVER_SYSOP_WORDS_H_
#define SERVER_SYSOP_WORDS_H_

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// The exit status of the sysop's word in |argv|, or nullopt when the command
// line is not one of them.
std::optional<int> RunSysopWord(int argc, char** argv);

// kovran --check: reads KOVRAN.CFG as a run does (the same messages, status
// 30 on an error) and reports the directories, the mail directory, the
// import lock and the users. Status 1 when a run would end with 30 or 231,
// or when the station lies so that answers miss the host or DELETIME would
// delete what is not the station's; else 0.
int CheckStation();

// kovran --status: what waits in the working directory and the queued mail
// files, one line each. Status 0 (30 when KOVRAN.CFG cannot be read).
int ShowStatus();

struct ServerConfig;

// Reads KOVRAN.CFG as a run does, with the same messages, but without its
// lock, and closes it again. False on an error (the word ends with 30).
bool ReadConfigToLook(ServerConfig* config);

// The directory of the mail file |mailPath| as written, with its separator;
// "" for a mail file in the current directory.
std::string MailDirOf(std::string_view mailPath);

// |path|, or "." when it is empty, for the calls that need a name.
std::string OrCurrentDir(std::string path);

// An age in seconds, readable: "40 s", "12 min", "5 h", "3 days".
std::string AgeText(time_t seconds);

struct LockHolder;

// Whose a lock is and how old: "process 4711, 40 s old"; "empty" for a
// lock that holds nothing (the host's), "no process id in it" for another
// content; "age unknown" when its time cannot be had.
std::string LockHolderText(const LockHolder& holder);

#endif  // SERVER_SYSOP_WORDS_H_

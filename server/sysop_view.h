// How the sysop's words (server/sysop_words.h) look at the station:
// KOVRAN.CFG read as a run reads it but without its lock, and the paths,
// ages and lock holders they show (a run names a lock holder so too).
#ifndef SERVER_SYSOP_VIEW_H_
#define SERVER_SYSOP_VIEW_H_

#include <ctime>
#include <string>
#include <string_view>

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

#endif  // SERVER_SYSOP_VIEW_H_

// The sysop's words: kovran --help, --version, --check and --status. Each
// stands alone as the only argument; none prints the banner, changes a file,
// takes a lock or waits. Any other command line is an ordinary run.
#ifndef SERVER_SYSOP_WORDS_H_
#define SERVER_SYSOP_WORDS_H_

#include <optional>

// The exit status of the sysop's word in |argv|, or nullopt when the command
// line is not one of them.
std::optional<int> RunSysopWord(int argc, char** argv);

#endif  // SERVER_SYSOP_WORDS_H_

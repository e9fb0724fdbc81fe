// kovdesk --help and --version, each the only argument. Any other command
// line starts the desk.
#ifndef DESK_DESK_WORDS_H_
#define DESK_DESK_WORDS_H_

#include <optional>

// The exit status of the word in |argv|, or nullopt when the command line
// is not one of them.
std::optional<int> RunDeskWord(int argc, char** argv);

#endif  // DESK_DESK_WORDS_H_

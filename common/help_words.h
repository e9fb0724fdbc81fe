// The two words that every program of the system understands, "--help" and
// "--version": each exactly so, as the only argument. They print on standard
// output and do nothing else: no banner, no file read or changed, no lock,
// no wait, no change of the terminal. Any other command line is the
// program's own.
#ifndef COMMON_HELP_WORDS_H_
#define COMMON_HELP_WORDS_H_

#include <optional>
#include <string_view>

// Prints |help| for "--help" or |version| and a line end for "--version",
// and returns the exit status 0; nullopt when the command line in
// |argc|/|argv| is neither.
std::optional<int> AnswerHelpWord(int argc, char** argv, std::string_view help,
                                  std::string_view version);

#endif  // COMMON_HELP_WORDS_H_

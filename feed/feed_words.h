// kovfeed --help and --version, each the only argument. With any other
// argument beside it such a word is an output file name, as every other
// command line is the scan's own.
#ifndef FEED_FEED_WORDS_H_
#define FEED_FEED_WORDS_H_

#include <optional>

// The exit status of the word in |argv|, or nullopt when the command line
// is not one of them.
std::optional<int> RunFeedWord(int argc, char** argv);

#endif  // FEED_FEED_WORDS_H_

/*
 * Answers a lone help or version word on standard output and hands any other command line back as
 * nullopt.
 */
#include "common/help_words.h"

#include <cstdio>

std::optional<int> AnswerHelpWord(int argc, char** argv, std::string_view help,
                                  std::string_view version) {
  if (argc != 2) return std::nullopt;
  const std::string_view word = argv[1];
  if (word == "--help") {
    std::fwrite(help.data(), 1, help.size(), stdout);
  } else if (word == "--version") {
    std::fwrite(version.data(), 1, version.size(), stdout);
    std::fputc('\n', stdout);
  } else {
    return std::nullopt;
  }
  // Pushes the text out of the buffer before success is reported.
  std::fflush(stdout);
  return 0;
}

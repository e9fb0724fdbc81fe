/*
 * Turns an emulator setting from the environment into command prefixes, as a word list or as shell
 * text built from that list.
 */
#include "tests/emulator.h"

#include <cstdlib>
#include <sstream>

// Split once, on the first call; later changes to the variable go unseen.
const std::vector<std::string>& EmulatorWords() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out;
    const char* text = std::getenv("KOVRAN_TEST_EMULATOR");
    std::istringstream in(text != nullptr ? text : "");
    for (std::string word; in >> word;) out.push_back(word);
    return out;
  }();
  return words;
}

bool UnderEmulator() { return !EmulatorWords().empty(); }

// Compares the whole string, so another spelling of the same path gets no emulator.
bool IsBuiltProgram(std::string_view program) {
  return program == KOVRAN_BIN || program == KOVFEED_BIN || program == KOVDESK_BIN;
}

std::vector<std::string> CommandFor(std::string_view program) {
  std::vector<std::string> words;
  if (IsBuiltProgram(program)) words = EmulatorWords();
  words.emplace_back(program);
  return words;
}

std::string ShellCommandFor(std::string_view program) {
  std::string out;
  for (const std::string& word : CommandFor(program)) {
    if (!out.empty()) out += ' ';
    out += '\'';
    for (char c : word) {
      if (c == '\'') {
        // Closes the quotes, adds an escaped quote, reopens: a'b becomes 'a'\''b'.
        out += "'\\''";
      } else {
        out += c;
      }
    }
    out += '\'';
  }
  return out;
}

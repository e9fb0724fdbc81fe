/*
 * Takes the mail path and the working directory from the option lines of the configuration and
 * builds the path of the error file.
 */
#include "desk/desk_config.h"

#include <cstdio>

#include "common/dos_path.h"
#include "common/station_names.h"
#include "common/text_line.h"

namespace {

// The first blank-delimited word of an option line; empty when it has none.
std::string FirstWord(std::string_view line) {
  std::string text(UpToNul(line));
  char word[128];
  // The width 127 leaves room for the closing NUL in |word|; a longer word is cut there.
  if (std::sscanf(text.c_str(), " %127s", word) != 1) return {};
  return word;
}

}  // namespace

DeskConfig ReadDeskConfig(DosFile& in) {
  DeskConfig config;
  std::string line;
  for (int option = 1; option <= 4; ++option) {
    if (NextConfigLine(in, line) != ConfigRead::kLine) break;
    if (option == 3) {
      config.mailPath = FirstWord(line);
      // Stops before option 4, so |workDir| stays empty too.
      if (config.mailPath.empty()) break;
    } else if (option == 4) {
      config.workDir = FirstWord(line);
    }
  }
  return config;
}

std::string ErrorFilePath(std::string_view workDir) {
  std::string path(workDir);
  AppendDirSeparator(path);
  return path + std::string(kErrorsBigName);
}

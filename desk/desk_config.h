// What the desk takes from KOVRAN.CFG.
#ifndef DESK_DESK_CONFIG_H_
#define DESK_DESK_CONFIG_H_

#include <string>
#include <string_view>

class DosFile;

struct DeskConfig {
  std::string mailPath;  // option 3, as written
  std::string workDir;   // option 4, as written; empty when missing
};

// Reads options 3 and 4 from |in| (KOVRAN.CFG open as text), counting the
// option lines as the server does. |workDir| stays empty when there are
// fewer than four options or option 3 or 4 holds no word.
DeskConfig ReadDeskConfig(DosFile& in);

// |workDir| with a separator appended when it has none, then "ERRORS.BIG".
std::string ErrorFilePath(std::string_view workDir);

#endif  // DESK_DESK_CONFIG_H_

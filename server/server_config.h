// KOVRAN.CFG: the server's settings and the per-user rights.
#ifndef SERVER_SERVER_CONFIG_H_
#define SERVER_SERVER_CONFIG_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class DosFile;

inline constexpr const char* kConfigFileName = "KOVRAN.CFG";
inline constexpr int kMaxSearchDirs = 8;

struct ServerConfig {
  std::string bbsCall;                  // up to 6, upper case
  std::vector<std::string> searchDirs;  // 1..8, each ending in a separator
  std::string mailPath;                 // as written
  std::string workDir;                  // ends in a separator
  std::string convertedDir;             // ends in a separator
  std::string reportTo;                 // up to 6, upper case; "*" inside: no reports
  int32_t mailLimit = 0;                // bytes; 0: no roll-over
  int32_t errorReportLimit = -1;        // bytes; -1: no limit
  int32_t maxOriginalSize = 0;          // bytes; 0: no limit
  int16_t defaultDownload = 0;
};

struct UserRights {
  bool mayDownload = false;
  bool mayRedirect = false;
};

// The process-wide configuration, read once at start.
extern ServerConfig g_config;

// Reads options 1 to 8 of KOVRAN.CFG in the current directory into g_config.
// Returns only on success; every failure prints its message and ends the
// process with status 30. Keeps KOVRAN.CFG open with an exclusive lock until
// the process ends, so that a second run waits for this one.
void ReadConfig();

enum class ConfigStatus { kOk, kBadOption, kTooShort };

// Reads options 1 to 8 from |in| into |config| without printing anything.
// kBadOption sets |*badOption| to the option number (1 to 8); kTooShort
// means the file (or its readable part) holds fewer than eight options.
ConfigStatus ParseConfig(DosFile& in, ServerConfig& config, int* badOption);

// Applies the format of |option| (1 to 8) to one non-comment |line|.
ConfigStatus ParseConfigOption(int option, std::string_view line, ServerConfig& config);

// |config| as "name=value" lines, one per field, for the debug switch
// KOVRAN_DEBUG=config.
std::string DescribeConfig(const ServerConfig& config);

// The rights of |call| (upper case) from the user lines. Ends the process with
// status 30 when the file cannot be read.
UserRights ReadUserRights(std::string_view call);

#endif  // SERVER_SERVER_CONFIG_H_

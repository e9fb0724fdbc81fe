// KOVRAN.CFG: the server's settings and the per-user rights.
#ifndef SERVER_SERVER_CONFIG_H_
#define SERVER_SERVER_CONFIG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class DosFile;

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

// Reads options 1 to 8 of KOVRAN.CFG in the current directory into
// |*config|. Returns KOVRAN.CFG open with an exclusive lock, to be kept until
// the run ends, so that a second run waits for this one; nullptr when the
// file cannot be opened or locked or an option is wrong, with the message
// printed (the run then ends with status 30). With |lock| false the file is
// read the same way without the lock, for a look that must never wait.
std::unique_ptr<DosFile> ReadConfig(ServerConfig* config, bool lock = true);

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

// One user line of KOVRAN.CFG: a call and a level.
struct ConfigUser {
  std::string call;  // as written, up to 6 letters and digits
  int level = 0;
};

enum class UsersRead { kOk, kOpenFailed, kReadError };

// The user lines of KOVRAN.CFG that name a call and a level, in file order;
// other lines after the eighth option are passed over. Prints nothing.
UsersRead ReadUsers(std::vector<ConfigUser>* users);

// The rights of |call| (upper case) from the user lines of KOVRAN.CFG, the
// defaults of |config| for a call that is not listed. False, with the message
// printed, when the file cannot be read (the run then ends with status 30).
bool ReadUserRights(const ServerConfig& config, std::string_view call,
                    UserRights* rights);

#endif  // SERVER_SERVER_CONFIG_H_

// KOVRAN.CFG, the station's settings: the one reader of its eight option
// lines and of its list of users, for kovran and kovdesk. Nothing here
// prints; the programs tell the sysop what went wrong in their own words.
//
// The file is read line by line, each line whole up to 1,023 characters
// (NextConfigLine); a comment line is skipped wherever it stands. The first
// eight other lines are the options, in order; every later one is a user
// line.
#ifndef COMMON_STATION_CONFIG_H_
#define COMMON_STATION_CONFIG_H_

#include <cstdint>
#include <memory>
#include <optional>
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

enum class ConfigStatus { kOk, kBadOption, kTooShort };

// Reads options 1 to 8 from |in| into |config|. kBadOption sets
// |*badOption| to the option number (1 to 8): a line that does not parse, or
// one too long to be read; kTooShort means the file (or its readable part)
// holds fewer than eight options.
ConfigStatus ParseConfig(DosFile& in, ServerConfig& config, int* badOption);

// Options 3 and 4 (mailPath, workDir) from |in|, as kovdesk takes them: the
// option lines are counted as above, options 1 and 2 are passed over
// whatever they hold (unless too long to be read), and reading ends after
// option 4. The statuses are those of ParseConfig.
ConfigStatus ParseMailAndWorkOptions(DosFile& in, ServerConfig& config, int* badOption);

// Applies the format of |option| (1 to 8) to one non-comment |line|.
ConfigStatus ParseConfigOption(int option, std::string_view line, ServerConfig& config);

// One user line of KOVRAN.CFG: a call and a level.
struct ConfigUser {
  std::string call;  // as written, up to 6 letters and digits
  int level = 0;
};

// Whether |line| (a piece as read, its line end included) is a user line,
// and its call and level: blanks (space, TAB, CR, LF, VT, FF), 1 to 6
// letters and digits, blanks, and a decimal number with an optional sign;
// the rest of the line, and everything from a NUL on, is not looked at. A
// number beyond 64 bits is taken as the largest of its sign, and the level
// is its low 32 bits: the lines and values of the format
// " %6[a-zA-Z0-9] %d" of the C library.
bool ParseUserLine(std::string_view line, ConfigUser* user);

enum class UsersRead { kOk, kOpenFailed, kReadError };

// A line after the eighth option that gives no rights, and why.
struct PassedOverLine {
  enum class Why {
    kNoCallAndLevel,  // it does not begin with a call and a level
    kTooLong,         // longer than kConfigPiece - 1 characters
    kNoLineEnd,       // the last line of the file, without its line end
  };
  std::string text;  // as read, without its line end; a long line's start
  Why why = Why::kNoCallAndLevel;
};

// The user lines of KOVRAN.CFG in the current directory that name a call and
// a level, in file order; other lines after the eighth option are passed
// over, and listed in |*passedOver| when it is given.
UsersRead ReadUsers(std::vector<ConfigUser>* users,
                    std::vector<PassedOverLine>* passedOver = nullptr);

// The user lines of KOVRAN.CFG in the current directory as one run reads
// them: the file is read from disk once, whole, at the first lookup (so
// that a read error anywhere in it fails the lookup, as a reading of every
// line would), and each lookup looks through its text in memory up to the
// first line that names the call, passing over at a compare or two every
// line that does not begin with it. The run lock keeps KOVRAN.CFG from being
// changed by another run; a change the sysop makes while a run answers
// several messages (INQUIRYFILE) is therefore not seen before the next run.
class UserList {
 public:
  UserList();
  ~UserList();
  UserList(const UserList&) = delete;
  UserList& operator=(const UserList&) = delete;

  // The level of the first user line that names |call| without regard to
  // case, in |*level| (none when no line does). kOpenFailed or kReadError
  // as ReadUsers gives them; a failure stays for the later lookups.
  UsersRead Find(std::string_view call, std::optional<int>* level);

 private:
  // The file is read at one read from disk, into the stream's buffer,
  // when it is shorter than this.
  static constexpr size_t kWholeRead = size_t{1} << 20;
  UsersRead Read();

  bool read_ = false;
  UsersRead failed_ = UsersRead::kOk;
  std::unique_ptr<DosFile> in_;  // kept open while its buffer holds text_
  std::string copy_;             // the file, when it was read in pieces
  std::string_view text_;        // the whole file as it lies on disk
  size_t users_ = 0;             // where the line after the eighth option begins
};

// The rights that the first user line naming |call| gives (level 0: none;
// 1: download; 2: download and redirect); the defaults of |config| for a
// call that is not listed or whose first line has another level.
UserRights RightsOf(const ServerConfig& config, const std::vector<ConfigUser>& users,
                    std::string_view call);
// The same for the level of the user line found for a call (none: the
// call is not listed).
UserRights RightsOf(const ServerConfig& config, std::optional<int> level);

#endif  // COMMON_STATION_CONFIG_H_

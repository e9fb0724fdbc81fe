#include "common/station_config.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/station_names.h"
#include "common/text_line.h"
#include "common/text_reader.h"

namespace {

static_assert(kConfigPiece == 1024, "the widths of the formats below are kConfigPiece - 1");

// A kilobyte value of option 7: outside [lo, hi] it takes |replacement|;
// inside it is multiplied by 1024. The value is read wider than 32 bits, so
// a number beyond 32 bits is out of range rather than wrapped into it.
int32_t KilobyteOption(long kb, long lo, long hi, int32_t replacement) {
  if (kb < lo || kb > hi) return replacement;
  return int32_t(kb * 1024);
}

// Option 2 in |s|: up to eight download directories, each given its
// separator.
ConfigStatus ParseSearchDirs(const char* s, ServerConfig& config) {
  char word[8][kConfigPiece];
  int n = std::sscanf(s, " %1023s %1023s %1023s %1023s %1023s %1023s %1023s %1023s",
                      word[0], word[1], word[2], word[3], word[4], word[5], word[6],
                      word[7]);
  if (n < 1) return ConfigStatus::kBadOption;
  config.searchDirs.clear();
  for (int i = 0; i < n; ++i) {
    config.searchDirs.emplace_back(word[i]);
    AppendDirSeparator(config.searchDirs.back());
  }
  return ConfigStatus::kOk;
}

// Option 7 in |s|, in kilobytes: the size at which the mail file rolls
// over, the size above which an error report is withheld, and the largest
// file that is decoded.
ConfigStatus ParseLimits(const char* s, ServerConfig& config) {
  long kb[3];
  if (std::sscanf(s, " %ld %ld %ld", &kb[0], &kb[1], &kb[2]) != 3)
    return ConfigStatus::kBadOption;
  config.mailLimit = KilobyteOption(kb[0], 20, 1000, 0);
  config.errorReportLimit = kb[1] == -1 ? -1 : KilobyteOption(kb[1], 0, 1000, -1);
  config.maxOriginalSize = KilobyteOption(kb[2], 1, 1000000, 0);
  return ConfigStatus::kOk;
}

// Reads option lines 1 to |last| of |in|, parsing those from |first| on;
// the ones before are only counted.
ConfigStatus ParseOptions(DosFile& in, ServerConfig& config, int first, int last,
                          int* badOption) {
  std::string line;
  for (int option = 1; option <= last; ++option) {
    ConfigRead read = NextConfigLine(in, line);
    if (read == ConfigRead::kEnd || read == ConfigRead::kError)
      return ConfigStatus::kTooShort;
    if (read == ConfigRead::kTooLong ||
        (option >= first &&
         ParseConfigOption(option, line, config) != ConfigStatus::kOk)) {
      *badOption = option;
      return ConfigStatus::kBadOption;
    }
  }
  return ConfigStatus::kOk;
}

}  // namespace

ConfigStatus ParseConfigOption(int option, std::string_view line, ServerConfig& config) {
  // The formats see the piece as a C string: up to its first NUL.
  std::string text(UpToNul(line));
  const char* s = text.c_str();
  // A word is at most a whole line long, so a path is never split in two.
  char word[kConfigPiece];
  switch (option) {
    case 1:
      if (std::sscanf(s, " %6[A-Za-z0-9]", word) != 1) return ConfigStatus::kBadOption;
      config.bbsCall = UpperAscii(word);
      return ConfigStatus::kOk;
    case 2:
      return ParseSearchDirs(s, config);
    case 3:
    case 4:
    case 5: {
      if (std::sscanf(s, " %1023s", word) != 1) return ConfigStatus::kBadOption;
      std::string path = word;
      if (option == 3) {
        config.mailPath = path;
      } else {
        AppendDirSeparator(path);
        (option == 4 ? config.workDir : config.convertedDir) = path;
      }
      return ConfigStatus::kOk;
    }
    case 6:
      if (std::sscanf(s, " %6[A-Za-z0-9*]", word) != 1) return ConfigStatus::kBadOption;
      config.reportTo = UpperAscii(word);
      if (config.reportTo == "KOVRAN") config.reportTo = config.bbsCall;
      return ConfigStatus::kOk;
    case 7:
      return ParseLimits(s, config);
    case 8: {
      long value;
      if (std::sscanf(s, " %ld", &value) != 1) return ConfigStatus::kBadOption;
      // Only zero and non-zero matter; keep a large value non-zero.
      config.defaultDownload =
          value >= INT16_MIN && value <= INT16_MAX ? int16_t(value) : int16_t(1);
      return ConfigStatus::kOk;
    }
  }
  return ConfigStatus::kBadOption;
}

ConfigStatus ParseConfig(DosFile& in, ServerConfig& config, int* badOption) {
  return ParseOptions(in, config, 1, 8, badOption);
}

ConfigStatus ParseMailAndWorkOptions(DosFile& in, ServerConfig& config, int* badOption) {
  return ParseOptions(in, config, 3, 4, badOption);
}

namespace {

bool IsFormatBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsCallCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

namespace {

// ParseUserLine with the call as a view into |line|.
bool ParseUserView(std::string_view line, std::string_view* call, int* level) {
  // A NUL is neither a blank nor a letter, digit or sign: the line ends
  // there for the parse as for the format, with no search for it.
  const size_t n = line.size();
  size_t at = 0;
  while (at < n && IsFormatBlank(line[at])) ++at;
  const size_t start = at;
  while (at < n && at - start < 6 && IsCallCharacter(line[at])) ++at;
  if (at == start) return false;
  *call = line.substr(start, at - start);
  while (at < n && IsFormatBlank(line[at])) ++at;
  bool negative = false;
  if (at < n && (line[at] == '+' || line[at] == '-')) negative = line[at++] == '-';
  if (at == n || line[at] < '0' || line[at] > '9') return false;
  // As the library reads it: into 64 bits, a number beyond them taken as
  // the largest of its sign, then cut to the level's 32 bits.
  const uint64_t most = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t value = 0;
  for (; at < n && line[at] >= '0' && line[at] <= '9'; ++at) {
    const unsigned digit = unsigned(line[at] - '0');
    if (value > most / 10 || (value == most / 10 && digit > most % 10)) {
      value = most;
    } else {
      value = value * 10 + digit;
    }
  }
  if (negative) value = ~value + 1;
  *level = static_cast<int32_t>(static_cast<uint32_t>(value));
  return true;
}

}  // namespace

bool ParseUserLine(std::string_view line, ConfigUser* user) {
  std::string_view call;
  int level = 0;
  if (!ParseUserView(line, &call, &level)) return false;
  user->call.assign(call);
  user->level = level;
  return true;
}

namespace {

// |line| as read, without its line end.
std::string WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

UsersRead ReadUsers(std::vector<ConfigUser>* users,
                    std::vector<PassedOverLine>* passedOver) {
  users->clear();
  if (passedOver != nullptr) passedOver->clear();
  auto passOver = [&](std::string_view line, PassedOverLine::Why why) {
    if (passedOver != nullptr) passedOver->push_back({WithoutLineEnd(line), why});
  };
  std::unique_ptr<DosFile> in =
      DosFile::Open(kConfigFileName, OpenMode::kRead, FileKind::kText);
  if (!in) return UsersRead::kOpenFailed;
  in->SetBuffer(4096);
  std::string line;
  int n = 0;
  for (;;) {
    ConfigRead r = NextConfigLine(*in, line);
    if (r == ConfigRead::kError) {
      in->Close();
      return UsersRead::kReadError;
    }
    if (r == ConfigRead::kEnd) break;
    if (++n <= 8) continue;
    // A user line too long to be read is passed over like any other that
    // does not name a call and a level.
    if (r == ConfigRead::kTooLong) {
      passOver(line, PassedOverLine::Why::kTooLong);
      continue;
    }
    ConfigUser user;
    if (!ParseUserLine(line, &user)) {
      passOver(line, PassedOverLine::Why::kNoCallAndLevel);
      continue;
    }
    users->push_back(std::move(user));
  }
  // The file ended inside a line, which is not read.
  if (n >= 8 && !line.empty() && !IsConfigComment(line))
    passOver(line, PassedOverLine::Why::kNoLineEnd);
  in->Close();
  return UsersRead::kOk;
}

UserRights RightsOf(const ServerConfig& config, const std::vector<ConfigUser>& users,
                    std::string_view call) {
  // Only the first line that names the call counts.
  for (const ConfigUser& user : users) {
    if (DosNameEqual(user.call, call)) return RightsOf(config, user.level);
  }
  return RightsOf(config, std::nullopt);
}

UserRights RightsOf(const ServerConfig& config, std::optional<int> level) {
  UserRights rights;
  rights.mayDownload = config.defaultDownload != 0;
  if (!level) return rights;
  // Another level than 0 to 2 leaves the defaults.
  if (*level == 0) {
    rights.mayDownload = false;
  } else if (*level == 1) {
    rights.mayDownload = true;
  } else if (*level == 2) {
    rights.mayDownload = true;
    rights.mayRedirect = true;
  }
  return rights;
}

UserList::UserList() = default;
UserList::~UserList() {
  reader_.reset();
  if (in_) in_->Close();
}

bool UserList::Known::Names(std::string_view asked) const {
  return DosNameEqual(std::string_view(call, size), asked);
}

UsersRead UserList::Find(std::string_view call, std::optional<int>* level) {
  level->reset();
  for (const Known& known : users_) {
    if (known.Names(call)) {
      *level = known.level;
      return UsersRead::kOk;
    }
  }
  if (failed_ != UsersRead::kOk || ended_) return failed_;
  std::string_view line;
  if (!opened_) {
    opened_ = true;
    in_ = DosFile::Open(kConfigFileName, OpenMode::kRead, FileKind::kText);
    if (!in_) return failed_ = UsersRead::kOpenFailed;
    // The whole file at the first read, so that a read error anywhere in it
    // is met before any line is taken, as by a reading of every line.
    in_->SetBuffer(kWholeRead);
    reader_ = std::make_unique<TextReader>(*in_);
    for (int option = 1; option <= 8; ++option) {
      ConfigRead r = NextConfigLine(*reader_, &line);
      if (r == ConfigRead::kError) failed_ = UsersRead::kReadError;
      if (r == ConfigRead::kError || r == ConfigRead::kEnd) break;
    }
  }
  while (failed_ == UsersRead::kOk) {
    ConfigRead r = NextConfigLine(*reader_, &line);
    if (r == ConfigRead::kError) failed_ = UsersRead::kReadError;
    if (r == ConfigRead::kError || r == ConfigRead::kEnd) break;
    std::string_view parsed;
    Known known;
    // A line too long to be read gives no rights.
    if (r == ConfigRead::kTooLong || !ParseUserView(line, &parsed, &known.level)) continue;
    known.size = static_cast<uint8_t>(parsed.size());
    std::memcpy(known.call, parsed.data(), parsed.size());
    users_.push_back(known);
    if (known.Names(call)) {
      *level = known.level;
      return UsersRead::kOk;
    }
  }
  ended_ = true;
  reader_.reset();
  in_->Close();
  in_.reset();
  return failed_;
}

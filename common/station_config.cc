#include "common/station_config.h"

#include <cstdio>
#include <memory>

#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/station_names.h"
#include "common/text_line.h"

namespace {

static_assert(kConfigPiece == 1024, "the widths of the formats below are kConfigPiece - 1");

// A kilobyte value of option 7: outside [lo, hi] it takes |replacement|;
// inside it is multiplied by 1024. The value is read wider than 32 bits, so
// a number beyond 32 bits is out of range rather than wrapped into it.
int32_t KilobyteOption(long long kb, long long lo, long long hi, int32_t replacement) {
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
  long long kb[3];
  if (std::sscanf(s, " %lld %lld %lld", &kb[0], &kb[1], &kb[2]) != 3)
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
      long long value;  // as wide as option 7's
      if (std::sscanf(s, " %lld", &value) != 1) return ConfigStatus::kBadOption;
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
    std::string text(UpToNul(line));
    char user[8];
    int level;
    if (std::sscanf(text.c_str(), " %6[a-zA-Z0-9] %d", user, &level) != 2) {
      passOver(line, PassedOverLine::Why::kNoCallAndLevel);
      continue;
    }
    users->push_back({user, level});
  }
  // The file ended inside a line, which is not read.
  if (n >= 8 && !line.empty() && !IsConfigComment(line))
    passOver(line, PassedOverLine::Why::kNoLineEnd);
  in->Close();
  return UsersRead::kOk;
}

UserRights RightsOf(const ServerConfig& config, const std::vector<ConfigUser>& users,
                    std::string_view call) {
  UserRights rights;
  rights.mayDownload = config.defaultDownload != 0;
  for (const ConfigUser& user : users) {
    if (!DosNameEqual(user.call, call)) continue;
    // Only the first line that names the call counts; another level than
    // 0 to 2 leaves the defaults.
    if (user.level == 0) {
      rights.mayDownload = false;
    } else if (user.level == 1) {
      rights.mayDownload = true;
    } else if (user.level == 2) {
      rights.mayDownload = true;
      rights.mayRedirect = true;
    }
    break;
  }
  return rights;
}

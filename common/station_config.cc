#include "common/station_config.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/folded_name.h"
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
  if (in_) in_->Close();
}

namespace {

// The next line of the text of KOVRAN.CFG from |*at|, as the piece rule
// reads it in text mode: its characters up to the LF, a CR right before
// the LF belonging to the line end; |*at| moves to the line after it. False
// for a last line without its line end, which is not read.
// The first LF at |p| or after it, before |stop|; |stop| when none. User
// lines are short: eight bytes at a time find their end sooner than a
// search call would.
[[gnu::always_inline]] inline const char* FindLf(const char* p, const char* stop) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighs = 0x8080808080808080u;
    for (; stop - p >= 8; p += 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      const uint64_t x = word ^ (kOnes * '\n');
      // The lowest high bit set marks the first byte that was a LF.
      const uint64_t lf = (x - kOnes) & ~x & kHighs;
      if (lf != 0) return p + (__builtin_ctzll(lf) >> 3);
    }
  }
  while (p != stop && *p != '\n') ++p;
  return p;
}

bool NextTextLine(std::string_view text, size_t* at, std::string_view* line) {
  const char* const start = text.data() + *at;
  const char* p = FindLf(start, text.data() + text.size());
  if (p == text.data() + text.size()) return false;
  *at = size_t(p - text.data()) + 1;
  if (p != start && p[-1] == '\r') --p;
  *line = std::string_view(start, size_t(p - start));
  return true;
}

}  // namespace

UsersRead UserList::Read() {
  in_ = DosFile::Open(kConfigFileName, OpenMode::kRead, FileKind::kBinary);
  if (!in_) return UsersRead::kOpenFailed;
  // Read in place when the file fits the buffer, as it always does but for
  // a list of many thousand users; else copied piece by piece.
  in_->SetBuffer(kWholeRead);
  bool more = in_->FillBuffer();
  if (more && in_->Buffered().size() < kWholeRead) {
    text_ = in_->Buffered();
  } else {
    while (more) {
      copy_.append(in_->Buffered());
      in_->Skip(in_->Buffered().size());
      more = in_->FillBuffer();
    }
    text_ = copy_;
  }
  if (in_->Error()) return UsersRead::kReadError;
  // The eight option lines: every line but a comment counts, a long one
  // once.
  std::string_view line;
  for (int option = 1; option <= 8 && NextTextLine(text_, &users_, &line);) {
    if (!IsConfigComment(line)) ++option;
  }
  return UsersRead::kOk;
}

UsersRead UserList::Find(std::string_view call, std::optional<int>* level) {
  level->reset();
  if (!read_) {
    read_ = true;
    failed_ = Read();
  }
  if (failed_ != UsersRead::kOk || call.empty()) return failed_;
  const char* const stop = text_.data() + text_.size();
  for (const char* p = text_.data() + users_;; ) {
    const char* const lf = FindLf(p, stop);
    if (lf == stop) break;  // a last line without its line end is not read
    const char* const start = p;
    p = lf + 1;
    // Only a line whose first characters after its blanks are the call can
    // name it: the others are passed over at a compare or two.
    const char* at = start;
    while (at != lf && IsFormatBlank(*at)) ++at;
    if (size_t(lf - at) < call.size() || !EqualFolded(std::string_view(at, call.size()), call))
      continue;
    // The line as the piece rule reads it in text mode: a CR before the LF
    // belongs to the line end.
    const std::string_view line(start, size_t(lf - start) - (lf[-1] == '\r' ? 1 : 0));
    std::string_view named;
    int found = 0;
    // A line too long to be read gives no rights.
    if (line.size() > kConfigPiece - 1 || !ParseUserView(line, &named, &found) ||
        !DosNameEqual(named, call))
      continue;
    *level = found;
    return UsersRead::kOk;
  }
  return UsersRead::kOk;
}

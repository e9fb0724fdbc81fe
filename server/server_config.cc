#include "server/server_config.h"

#include <cstdio>
#include <memory>

#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "common/text_line.h"

namespace {

bool ConfigFailure(const char* message) {
  std::fputs(message, stdout);
  return false;
}

// A kilobyte value of option 7: outside [lo, hi] it takes |replacement|;
// inside it is multiplied by 1024. The value is read wider than 32 bits, so
// a number beyond 32 bits is out of range rather than wrapped into it.
int32_t KilobyteOption(long kb, long lo, long hi, int32_t replacement) {
  if (kb < lo || kb > hi) return replacement;
  return int32_t(kb * 1024);
}

}  // namespace

ConfigStatus ParseConfigOption(int option, std::string_view line, ServerConfig& config) {
  // The formats see the piece as a C string: up to its first NUL.
  std::string text(UpToNul(line));
  const char* s = text.c_str();
  char word[8][128];
  switch (option) {
    case 1:
      if (std::sscanf(s, " %6[A-Za-z0-9]", word[0]) != 1) return ConfigStatus::kBadOption;
      config.bbsCall = UpperAscii(word[0]);
      return ConfigStatus::kOk;
    case 2: {
      int n = std::sscanf(s, " %127s %127s %127s %127s %127s %127s %127s %127s", word[0],
                          word[1], word[2], word[3], word[4], word[5], word[6], word[7]);
      if (n < 1) return ConfigStatus::kBadOption;
      config.searchDirs.clear();
      for (int i = 0; i < n; ++i) {
        config.searchDirs.emplace_back(word[i]);
        AppendDirSeparator(config.searchDirs.back());
      }
      return ConfigStatus::kOk;
    }
    case 3:
    case 4:
    case 5: {
      if (std::sscanf(s, " %127s", word[0]) != 1) return ConfigStatus::kBadOption;
      std::string path = word[0];
      if (option == 3) {
        config.mailPath = path;
      } else {
        AppendDirSeparator(path);
        (option == 4 ? config.workDir : config.convertedDir) = path;
      }
      return ConfigStatus::kOk;
    }
    case 6:
      if (std::sscanf(s, " %6[A-Za-z0-9*]", word[0]) != 1)
        return ConfigStatus::kBadOption;
      config.reportTo = UpperAscii(word[0]);
      if (config.reportTo == "KOVRAN") config.reportTo = config.bbsCall;
      return ConfigStatus::kOk;
    case 7: {
      long kb[3];
      if (std::sscanf(s, " %ld %ld %ld", &kb[0], &kb[1], &kb[2]) != 3) {
        return ConfigStatus::kBadOption;
      }
      config.mailLimit = KilobyteOption(kb[0], 20, 1000, 0);
      config.errorReportLimit = kb[1] == -1 ? -1 : KilobyteOption(kb[1], 0, 1000, -1);
      config.maxOriginalSize = KilobyteOption(kb[2], 1, 1000000, 0);
      return ConfigStatus::kOk;
    }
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
  std::string line;
  for (int option = 1; option <= 8; ++option) {
    if (NextConfigLine(in, line) != ConfigRead::kLine) return ConfigStatus::kTooShort;
    if (ParseConfigOption(option, line, config) != ConfigStatus::kOk) {
      *badOption = option;
      return ConfigStatus::kBadOption;
    }
  }
  return ConfigStatus::kOk;
}

namespace {
// How often the lock is taken again when the configuration was replaced
// while the run waited for it.
constexpr int kConfigLockTries = 100;
}  // namespace

std::unique_ptr<DosFile> ReadConfig(ServerConfig* config) {
  // Without the lock two runs could overlap on the shared file names. A
  // configuration saved by rename while we waited is another file, which
  // the next run locks: the lock must be on the file that has the name.
  std::unique_ptr<DosFile> in;
  for (int tries = 0;; ++tries) {
    in = DosFile::Open(kConfigFileName, OpenMode::kRead, FileKind::kText);
    if (!in || !in->Lock() || tries == kConfigLockTries) {
      ConfigFailure("\nUnable to open KOVRAN.CFG file.\n");
      return nullptr;
    }
    std::optional<DosFileId> locked = in->Identity();
    std::optional<DosFileId> named = DosIdentity(kConfigFileName);
    if (locked && named && *locked == *named) break;
    in->Close();
  }
  in->SetBuffer(4096);
  *config = ServerConfig();
  int badOption = 0;
  switch (ParseConfig(*in, *config, &badOption)) {
    case ConfigStatus::kOk:
      return in;
    case ConfigStatus::kBadOption:
      std::printf("\nIncorrect option number %d in KOVRAN.CFG\n", badOption);
      break;
    case ConfigStatus::kTooShort:
      ConfigFailure("\nError reading KOVRAN.CFG\n");
      break;
  }
  in->Close();
  return nullptr;
}

bool ReadUserRights(const ServerConfig& config, std::string_view call,
                    UserRights* rights) {
  rights->mayRedirect = false;
  rights->mayDownload = config.defaultDownload != 0;
  std::unique_ptr<DosFile> in =
      DosFile::Open(kConfigFileName, OpenMode::kRead, FileKind::kText);
  if (!in) return ConfigFailure("\nUnable to open KOVRAN.CFG\n");
  in->SetBuffer(4096);
  std::string line;
  for (int n = 0;;) {
    ConfigRead r = NextConfigLine(*in, line);
    if (r == ConfigRead::kError) {
      in->Close();
      return ConfigFailure("\nError while reading KOVRAN.CFG\n");
    }
    if (r == ConfigRead::kEnd) break;
    if (++n <= 8) continue;
    std::string text(UpToNul(line));
    char user[8];
    int level;
    if (std::sscanf(text.c_str(), " %6[a-zA-Z0-9] %d", user, &level) != 2) continue;
    if (!DosNameEqual(user, call)) continue;
    if (level == 0) {
      rights->mayDownload = false;
    } else if (level == 1) {
      rights->mayDownload = true;
    } else if (level == 2) {
      rights->mayDownload = true;
      rights->mayRedirect = true;
    }
    break;
  }
  in->Close();
  return true;
}

std::string DescribeConfig(const ServerConfig& c) {
  std::string out = "bbsCall=" + c.bbsCall + "\n";
  for (const std::string& dir : c.searchDirs) out += "searchDir=" + dir + "\n";
  out += "mailPath=" + c.mailPath + "\n";
  out += "workDir=" + c.workDir + "\n";
  out += "convertedDir=" + c.convertedDir + "\n";
  out += "reportTo=" + c.reportTo + "\n";
  out += "mailLimit=" + std::to_string(c.mailLimit) + "\n";
  out += "errorReportLimit=" + std::to_string(c.errorReportLimit) + "\n";
  out += "maxOriginalSize=" + std::to_string(c.maxOriginalSize) + "\n";
  out += "defaultDownload=" + std::to_string(c.defaultDownload) + "\n";
  return out;
}

#include "server/server_config.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "common/dos_file.h"
#include "common/run_lock.h"
#include "common/station_names.h"

namespace {

bool ConfigFailure(const char* message) {
  std::fputs(message, stdout);
  return false;
}

}  // namespace

std::unique_ptr<DosFile> ReadConfig(ServerConfig* config, bool lock) {
  // Without the lock two runs could overlap on the shared file names.
  std::unique_ptr<DosFile> in =
      lock ? OpenLockedConfig()
           : DosFile::Open(kConfigFileName, OpenMode::kRead, FileKind::kText);
  if (!in) {
    ConfigFailure("\nUnable to open KOVRAN.CFG file.\n");
    return nullptr;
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
  UserList users;
  return ReadUserRights(config, call, rights, users);
}

bool ReadUserRights(const ServerConfig& config, std::string_view call, UserRights* rights,
                    UserList& users) {
  *rights = RightsOf(config, std::nullopt);
  std::optional<int> level;
  switch (users.Find(call, &level)) {
    case UsersRead::kOk:
      break;
    case UsersRead::kOpenFailed:
      return ConfigFailure("\nUnable to open KOVRAN.CFG\n");
    case UsersRead::kReadError:
      return ConfigFailure("\nError while reading KOVRAN.CFG\n");
  }
  *rights = RightsOf(config, level);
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

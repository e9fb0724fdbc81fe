#include "server/housekeeping.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/dos_file.h"
#include "common/mail_files.h"
#include "common/station_names.h"
#include "server/exit_status.h"
#include "server/station_layout.h"

namespace {

constexpr int64_t kLeastDays = 10;
constexpr int64_t kSecondsPerDay = 86400;
// More days than any file can be old: the count saturates here.
constexpr int64_t kMostDays = 100000000;

// The leading decimal digits of |text|; 0 when it has none.
int64_t LeadingDays(const char* text) {
  int64_t days = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    days = days * 10 + (*text - '0');
    if (days > kMostDays) days = kMostDays;
  }
  return days;
}

}  // namespace

int PromoteMailFile(const ServerConfig& config) {
  MailFiles mail(config.mailPath, config.mailLimit);
  const MailFiles::PromoteResult result = mail.PromoteLowest();
  for (const std::string& name : mail.notPlain()) {
    std::fprintf(stderr,
                 "kovran: %s is not a plain file: it is not moved to %s; take it out of "
                 "the mail directory\n",
                 name.c_str(), config.mailPath.c_str());
  }
  if (result != MailFiles::PromoteResult::kFailed) return kNormalEndStatus;
  std::fputs("\nUnable to setup new mail name.\n", stdout);
  return kPromoteFailedStatus;
}

int PurgeWorkDir(const ServerConfig& config, int argc, char** argv) {
  // Old files there are not the station's to delete: the library, the
  // host's mail.
  for (const WorkDirClash& clash : WorkDirClashes(config)) {
    if (clash.place != WorkDirPlace::kSame) continue;
    std::printf(
        "\nOptions %d and 4 in KOVRAN.CFG name the same directory (%s and %s): DELETIME "
        "deletes nothing.\n",
        clash.option, clash.dir.empty() ? "./" : clash.dir.c_str(),
        config.workDir.c_str());
    return kSetUpFailedStatus;
  }
  if (argc < 3) {
    std::fputs("Error: use KOVRAN DELETIME nbr_of_days\n", stdout);
    return kBadDaysStatus;
  }
  const int64_t days = LeadingDays(argv[2]);
  if (days < kLeastDays) {
    std::fputs("Error: bad number of days, must be at least 10.\n", stdout);
    return kBadDaysStatus;
  }
  const int64_t limit = static_cast<int64_t>(std::time(nullptr)) - days * kSecondsPerDay;

  // Only plain files that lie in the working directory itself: a symbolic
  // link is neither followed nor removed, so nothing outside is touched.
  // KOVRAN.CFG is never old enough: a working directory that is the
  // station's own directory would otherwise lose the configuration.
  const std::optional<DosFileId> configFile = DosIdentity(kConfigFileName);
  std::optional<std::vector<std::string>> names = DosFindFiles(config.workDir, "*.*");
  for (const std::string& name : names.value_or(std::vector<std::string>())) {
    const std::string path = config.workDir + name;
    std::optional<time_t> changed = DosPlainFileModTime(path);
    if (!changed || static_cast<int64_t>(*changed) >= limit) continue;
    if (configFile && DosIdentity(path) == configFile) continue;
    std::printf("\nDeleting %15.15s  ", name.c_str());
    std::fputs(DosDelete(path) ? "Ok." : "Failed.", stdout);
  }
  std::fputs("\nDone.\n", stdout);
  return kNormalEndStatus;
}

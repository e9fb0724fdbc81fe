#include "server/housekeeping.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/dos_file.h"
#include "common/mail_files.h"
#include "common/run_log.h"
#include "common/station_names.h"
#include "server/exit_status.h"
#include "server/mail.h"
#include "server/run_record.h"
#include "server/station_layout.h"
#include "server/waiting_transfers.h"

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

void NotePromotion(MailFiles::PromoteResult result, const MailFiles& mail,
                   const ServerConfig& config, RunRecord* record) {
  if (record == nullptr) return;
  switch (result) {
    case MailFiles::PromoteResult::kNothingToDo:
      record->Quiet();  // a run every minute: only a move is worth a line
      break;
    case MailFiles::PromoteResult::kPromoted:
      record->Note(mail.promoted() + " moved to " + config.mailPath);
      break;
    case MailFiles::PromoteResult::kFailed:
      record->Note(mail.promoted().empty()
                       ? "the mail files could not be locked or listed"
                       : mail.promoted() + " could not be moved to " + config.mailPath);
      break;
  }
}

// The transfers that have waited longer than a day, for the log.
std::string WaitingOverADay(const std::string& workDir) {
  std::optional<std::vector<std::string>> names = DosFindFiles(workDir, "*.*");
  if (!names) return {};
  const time_t now = std::time(nullptr);
  std::vector<std::string> old;
  for (const WaitingTransfer& t : FindWaitingTransfers(workDir, *names)) {
    if (WaitedOverADay(t, now)) old.push_back(t.name + " (" + WaitingDetails(t, now) + ")");
  }
  return old.empty() ? std::string() : "waiting over a day: " + Joined(old, ", ");
}

}  // namespace

int PromoteMailFile(const ServerConfig& config, RunRecord* record) {
  MailFiles mail(config.mailPath, config.mailLimit);
  const MailFiles::PromoteResult result = mail.PromoteLowest();
  for (const std::string& name : mail.notPlain()) {
    std::fprintf(stderr,
                 "kovran: %s is not a plain file: it is not moved to %s; take it out of "
                 "the mail directory\n",
                 name.c_str(), config.mailPath.c_str());
  }
  NotePromotion(result, mail, config, record);
  if (result != MailFiles::PromoteResult::kFailed) return kNormalEndStatus;
  std::fputs("\nUnable to setup new mail name.\n", stdout);
  TellLockWaitedFor(mail);
  return kPromoteFailedStatus;
}

int PurgeWorkDir(const ServerConfig& config, int argc, char** argv, RunRecord* record) {
  // Old files there are not the station's to delete: the library, the
  // host's mail.
  for (const WorkDirClash& clash : WorkDirClashes(config)) {
    if (clash.place != WorkDirPlace::kSame) continue;
    std::printf(
        "\nOptions %d and 4 in KOVRAN.CFG name the same directory (%s and %s): DELETIME "
        "deletes nothing.\n",
        clash.option, clash.dir.empty() ? "./" : clash.dir.c_str(),
        config.workDir.c_str());
    if (record) {
      record->Note("options " + std::to_string(clash.option) +
                   " and 4 name the same directory, nothing deleted");
    }
    return kSetUpFailedStatus;
  }
  if (argc < 3) {
    std::fputs("Error: use KOVRAN DELETIME nbr_of_days\n", stdout);
    if (record) record->Note("no number of days");
    return kBadDaysStatus;
  }
  const int64_t days = LeadingDays(argv[2]);
  if (days < kLeastDays) {
    std::fputs("Error: bad number of days, must be at least 10.\n", stdout);
    if (record) record->Note("bad number of days");
    return kBadDaysStatus;
  }
  const int64_t limit = static_cast<int64_t>(std::time(nullptr)) - days * kSecondsPerDay;

  // Only plain files that lie in the working directory itself: a symbolic
  // link is neither followed nor removed, so nothing outside is touched.
  // KOVRAN.CFG is never old enough: a working directory that is the
  // station's own directory would otherwise lose the configuration.
  const std::optional<DosFileId> configFile = DosIdentity(kConfigFileName);
  std::optional<std::vector<std::string>> names = DosFindFiles(config.workDir, "*.*");
  int removed = 0, failed = 0;
  for (const std::string& name : names.value_or(std::vector<std::string>())) {
    const std::string path = config.workDir + name;
    std::optional<time_t> changed = DosPlainFileModTime(path);
    if (!changed || static_cast<int64_t>(*changed) >= limit) continue;
    if (configFile && DosIdentity(path) == configFile) continue;
    std::printf("\nDeleting %15.15s  ", name.c_str());
    const bool deleted = DosDelete(path);
    std::fputs(deleted ? "Ok." : "Failed.", stdout);
    ++(deleted ? removed : failed);
  }
  std::fputs("\nDone.\n", stdout);
  if (record && RunLogOn()) {
    std::string what = std::to_string(removed) + (removed == 1 ? " file" : " files") +
                       " deleted from " + config.workDir;
    if (failed > 0) what += ", " + std::to_string(failed) + " could not be";
    record->Note(what);
    const std::string old = WaitingOverADay(config.workDir);
    record->Note(old);
    if (!old.empty()) record->Raise(LogLevel::kNotice);
  }
  return kNormalEndStatus;
}

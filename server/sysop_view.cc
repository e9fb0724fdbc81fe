/*
 * Reads the configuration without taking its lock, and turns paths, ages and lock holders into the
 * form the sysop's reports print, with no state kept between calls.
 */
#include "server/sysop_view.h"

#include <memory>

#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/mail_append.h"
#include "server/server_config.h"

bool ReadConfigToLook(ServerConfig* config) {
  std::unique_ptr<DosFile> in = ReadConfig(config, /*lock=*/false);
  return in && in->Close();
}

std::string MailDirOf(std::string_view mailPath) {
  size_t sep = LastDosSeparator(mailPath);
  if (sep == std::string_view::npos) return "";
  return std::string(mailPath.substr(0, sep + 1));
}

std::string OrCurrentDir(std::string path) { return path.empty() ? "." : path; }

// Each unit starts at two, so "1 min" or "1 days" never appears: 119 gives "119 s", 120 gives "2
// min". A time in the future counts as 0.
std::string AgeText(time_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 2 * 3600) return std::to_string(seconds / 60) + " min";
  if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " h";
  return std::to_string(seconds / 86400) + " days";
}

std::string LockHolderText(const LockHolder& holder) {
  const std::string whose = holder.pid > 0 ? "process " + std::to_string(holder.pid)
                            : holder.empty ? "empty"
                                           : "no process id in it";
  return whose + ", " + (holder.age ? AgeText(*holder.age) + " old" : "age unknown");
}

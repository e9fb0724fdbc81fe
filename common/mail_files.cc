#include "common/mail_files.h"

#include <utility>

#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "common/mail_append.h"

MailFiles::MailFiles(std::string importPath, int32_t limit)
    : import_(std::move(importPath)),
      lock_(LockPathFor(import_)),
      current_(import_),
      limit_(limit) {}

MailFiles::~MailFiles() { ReleaseLock(); }

bool MailFiles::Select() {
  // A run that was killed under the lock leaves it; it is cleared now, not
  // only at this run's first message, so that the host is not kept from
  // the mail file by a run that mails nothing.
  if (!ClearStaleLock(lock_)) repairFailed_ = true;
  current_ = import_;
  if (limit_ == 0) return true;
  size_t sep = LastDosSeparator(import_);
  if (sep == std::string::npos) return false;
  const std::string dir = import_.substr(0, sep + 1);
  bool found = false;
  for (int number = kHighestMailNumber; number >= 0; --number) {
    std::string candidate = dir + NumberedMailName(number);
    if (DosExists(candidate)) {
      current_ = candidate;
      found = true;
      break;
    }
  }
  if (!found && !DosExists(import_)) return true;
  return CheckRollover();
}

bool MailFiles::CheckRollover() {
  if (limit_ == 0 || !DosExists(current_)) return true;
  std::optional<int64_t> length = DosFileLength(current_);
  if (!length) return false;
  if (*length < limit_) return true;

  size_t sep = LastDosSeparator(current_);
  const std::string dir = sep == std::string::npos ? "" : current_.substr(0, sep + 1);
  if (DosNameEqual(current_, import_)) {
    current_ = dir + NumberedMailName(0);
    return true;
  }
  int number = MailNumberOf(std::string_view(current_).substr(dir.size()));
  if (number < 0) return false;
  if (number >= kHighestMailNumber) return true;  // MAIL.200 grows past the threshold
  current_ = dir + NumberedMailName(number + 1);
  return true;
}

AppendResult MailFiles::Append(std::string_view message) {
  return AppendTo(current_, message);
}

AppendResult MailFiles::AppendToImport(std::string_view message) {
  return AppendTo(import_, message);
}

AppendResult MailFiles::AppendTo(const std::string& path, std::string_view message) {
  if (repairFailed_) return AppendResult::kWriteFailed;
  if (held_) {
    if (!RecordInLock(lock_, path)) return AppendResult::kOpenFailed;
    return AppendLocked(path, message);
  }
  if (!HoldLock()) return AppendResult::kOpenFailed;
  AppendResult result = repairFailed_ ? AppendResult::kWriteFailed
                        : RecordInLock(lock_, path) ? AppendLocked(path, message)
                                                    : AppendResult::kOpenFailed;
  ReleaseLock();
  return result;
}

bool MailFiles::HoldLock() {
  if (held_ || repairFailed_) return true;
  switch (TakeLock(lock_)) {
    case LockTake::kTaken: held_ = true; return true;
    case LockTake::kBusy: return false;
    // A mail file that could not be mended: every append fails as a write.
    case LockTake::kRepairFailed: repairFailed_ = true; return true;
  }
  return false;
}

void MailFiles::ReleaseLock() {
  if (!held_) return;
  DropLockFile(lock_);
  held_ = false;
}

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

std::string MailFiles::Directory() const {
  size_t sep = LastDosSeparator(import_);
  return sep == std::string::npos ? std::string() : import_.substr(0, sep + 1);
}

std::string MailFiles::LowestNumbered() const {
  const std::string dir = Directory();
  for (int number = 0; number <= kHighestMailNumber; ++number) {
    std::string candidate = dir + NumberedMailName(number);
    if (DosExists(candidate)) return candidate;
  }
  return {};
}

MailFiles::PromoteResult MailFiles::PromoteLowest() {
  if (DosExists(import_) || LowestNumbered().empty()) return PromoteResult::kNothingToDo;
  MailLockHold hold(*this);
  if (!hold.Take()) return PromoteResult::kFailed;
  // Looked at again under the lock: the host or another program may have
  // moved the files meanwhile.
  if (DosExists(import_)) return PromoteResult::kNothingToDo;
  const std::string lowest = LowestNumbered();
  if (lowest.empty()) return PromoteResult::kNothingToDo;
  if (!DosRename(lowest, import_)) return PromoteResult::kFailed;
  return PromoteResult::kPromoted;
}

AppendResult MailFiles::Append(std::string_view message) {
  return AppendTo(current_, message);
}

AppendResult MailFiles::AppendToImport(std::string_view message) {
  return AppendTo(import_, message);
}

AppendResult MailFiles::AppendTo(const std::string& path, std::string_view message) {
  if (held_) return AppendLocked(path, message);
  if (!TakeLockFile(lock_)) return AppendResult::kOpenFailed;
  AppendResult result = AppendLocked(path, message);
  DropLockFile(lock_);
  return result;
}

bool MailFiles::HoldLock() {
  if (!held_) held_ = TakeLockFile(lock_);
  return held_;
}

void MailFiles::ReleaseLock() {
  if (!held_) return;
  DropLockFile(lock_);
  held_ = false;
}

#include "common/mail_files.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "common/mail_append.h"
#include "common/names_look.h"

MailFiles::MailFiles(std::string importPath, int32_t limit)
    : import_(std::move(importPath)),
      lock_(LockPathFor(import_)),
      lineEnd_(MailLineEnd()),
      current_(import_),
      limit_(limit) {
  // The host and the other programs change the mail directory while a run
  // works: what lies there is always asked of the file system.
  size_t sep = LastDosSeparator(import_);
  DosBypassListing(sep == std::string::npos ? std::string() : import_.substr(0, sep + 1));
}

MailFiles::~MailFiles() { ReleaseLock(); }

bool MailFiles::Select() {
  // A run that was killed under the lock leaves it; it is cleared now, not
  // only at this run's first message, so that the host is not kept from
  // the mail file by a run that mails nothing.
  if (!ClearStaleLock(lock_)) repairFailed_ = true;
  // Which file is current is found only under the lock, at the first
  // message (Choose): until then the host may take the import file away at
  // any moment, and a look at it now could see it go between two calls.
  current_ = import_;
  chosen_ = false;
  rollPending_ = false;
  return limit_ == 0 || LastDosSeparator(import_) != std::string::npos;
}

std::unique_ptr<DosNamesLook> MailFiles::LookAtMailFiles() const {
  const std::string dir = Directory();
  std::vector<std::string> names;
  names.reserve(kHighestMailNumber + 2);
  names.push_back(import_.substr(dir.size()));
  names.push_back(lock_.substr(dir.size()));
  for (int number = 0; number <= kHighestMailNumber; ++number)
    names.push_back(NumberedMailName(number));
  return std::make_unique<DosNamesLook>(dir, names);
}

bool MailFiles::Choose() {
  current_ = import_;
  if (limit_ != 0) {
    const std::string dir = Directory();
    if (dir.empty()) return false;
    // Under the lock nobody else adds or removes a mail file: one read of
    // the directory answers for every name asked here and by the appends,
    // until the lock is let go.
    if (!look_) look_ = LookAtMailFiles();  // taken when the lock was
    bool found = false;
    for (int number = kHighestMailNumber; number >= 0 && !found; --number) {
      if (look_->Exists(NumberedMailName(number))) {
        current_ = dir + NumberedMailName(number);
        found = true;
      }
    }
    if ((found || look_->Exists(import_.substr(dir.size()))) && !Roll()) return false;
  }
  chosen_ = true;
  return true;
}

bool MailFiles::CheckRollover() {
  rollPending_ = true;
  return !held_ || BringUpToDate();
}

bool MailFiles::BringUpToDate() {
  if (!chosen_ && !Choose()) return false;
  if (!rollPending_) return true;
  rollPending_ = false;
  return Roll();
}

bool MailFiles::Roll() {
  if (limit_ == 0) return true;
  std::optional<int64_t> length;
  if (open_ && openPath_ == current_) {
    length = open_->Length();
  } else {
    if (!DosExists(current_)) return true;
    length = DosFileLength(current_);
  }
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

std::optional<std::string> MailFiles::LowestNumbered(const DosNamesLook& look) {
  const std::string dir = Directory();
  notPlain_.clear();
  for (int number = 0; number <= kHighestMailNumber; ++number) {
    std::string candidate = dir + NumberedMailName(number);
    std::optional<DosEntry> entry = look.EntryOf(NumberedMailName(number));
    if (!entry) return std::nullopt;
    // A link or a directory of a numbered name is no mail file: the host
    // would import what a link points to.
    if (*entry == DosEntry::kOther) notPlain_.push_back(std::move(candidate));
    if (*entry == DosEntry::kPlainFile) return candidate;
  }
  return std::string();
}

MailFiles::PromoteResult MailFiles::PromoteLowest() {
  // As in Select: a lock left by a killed run or a failed release would
  // keep the host from the import file for an hour.
  if (!ClearStaleLock(lock_)) return PromoteResult::kFailed;
  std::optional<std::string> lowest;
  {
    // One read of the directory for all its names, as it is now.
    std::unique_ptr<DosNamesLook> look = LookAtMailFiles();
    if (DosExists(import_)) return PromoteResult::kNothingToDo;
    lowest = LowestNumbered(*look);
  }
  if (!lowest) return PromoteResult::kFailed;
  if (lowest->empty()) return PromoteResult::kNothingToDo;
  MailLockHold hold(*this);
  // A stale lock found only now whose file could not be mended counts as
  // taken for appends (they fail as writes); a move must not go ahead.
  if (!hold.Take() || repairFailed_) return PromoteResult::kFailed;
  // Looked at again under the lock, as the lock was taken (HoldLock): the
  // host or another program may have moved the files meanwhile.
  if (!look_) look_ = LookAtMailFiles();
  if (DosExists(import_)) return PromoteResult::kNothingToDo;
  lowest = LowestNumbered(*look_);
  if (!lowest) return PromoteResult::kFailed;
  if (lowest->empty()) return PromoteResult::kNothingToDo;
  // Never over an import file that is there after all (its test above can
  // fail on a failing disk): the host has not imported it yet.
  promoted_ = *lowest;
  if (DosRenameNoReplace(*lowest, import_)) return PromoteResult::kPromoted;
  return errno == EEXIST ? PromoteResult::kNothingToDo : PromoteResult::kFailed;
}

AppendResult MailFiles::Append(std::string_view message) {
  return AppendCurrent(message, Form::kLines);
}

AppendResult MailFiles::AppendInMailForm(std::string_view message) {
  return AppendCurrent(message, Form::kMailForm);
}

std::string MailFiles::MailForm(std::string_view text) const {
  std::string room;
  const std::string_view form = InMailForm(text, &room, lineEnd_);
  if (form.data() == room.data()) return room;
  return std::string(form);
}

std::string_view MailFiles::LineEnd() const { return lineEnd_; }

AppendResult MailFiles::AppendCurrent(std::string_view message, Form form) {
  const bool held = held_;
  if (!HoldLock()) return AppendResult::kOpenFailed;
  AppendResult result = repairFailed_     ? AppendResult::kWriteFailed
                        : BringUpToDate() ? AppendTo(current_, message, form)
                                          : AppendResult::kOpenFailed;
  if (!held) ReleaseLock();
  return result;
}

AppendResult MailFiles::AppendToImport(std::string_view message) {
  return AppendTo(import_, message);
}

AppendResult MailFiles::AppendTo(const std::string& path, std::string_view message,
                                 Form form) {
  if (repairFailed_) return AppendResult::kWriteFailed;
  if (held_) {
    if (!RecordInLock(lock_, path)) return AppendResult::kOpenFailed;
    return AppendOpen(path, message, form);
  }
  if (!HoldLock()) return AppendResult::kOpenFailed;
  AppendResult result = repairFailed_               ? AppendResult::kWriteFailed
                        : RecordInLock(lock_, path) ? AppendOpen(path, message, form)
                                                    : AppendResult::kOpenFailed;
  ReleaseLock();
  return result;
}

bool MailFiles::HoldLock() {
  if (held_ || repairFailed_) return true;
  std::optional<LockHolder> holder;
  LockTake take = TakeLock(lock_, &holder);
  if (take == LockTake::kTaken && LookUnderLock()) {
    // The host holds the lock in another spelling: it is importing. Ours
    // goes at once, and the lock is taken from now on as the host spells
    // it: waited for, mended when stale, removed.
    look_.reset();
    DropLockFile(lock_);
    LockSpeltByHost(lock_);
    take = TakeLock(lock_, &holder);
    if (take == LockTake::kTaken) LookUnderLock();
  }
  switch (take) {
    case LockTake::kTaken:
      held_ = true;
      return true;
    case LockTake::kBusy:
      if (holder) waitedFor_ = holder;
      return false;
    // A mail file that could not be mended: every append fails as a write.
    case LockTake::kRepairFailed:
      repairFailed_ = true;
      return true;
  }
  return false;
}

bool MailFiles::LookUnderLock() {
  // While the lock is held nobody else adds or removes a mail file or the
  // lock: one read of the directory answers for the import file, the
  // numbered files and the lock until the lock is let go.
  look_ = LookAtMailFiles();
  const std::string dir = Directory();
  const std::string lockName = lock_.substr(dir.size());
  if (!twinsTold_) {
    twinsTold_ = true;
    // Our own lock among them: beside a host's lock of another case, it
    // shows that option 3 is spelt otherwise than the host's names.
    for (const std::string* path : {&import_, &lock_}) {
      std::vector<std::string> twins = look_->CaseTwins(path->substr(dir.size()));
      if (!twins.empty() && twinsSeen_) twinsSeen_(twins);
    }
  }
  if (spellingCaseBlind_) return false;
  for (const std::string& spelling : look_->Spellings(lockName)) {
    if (spelling != lockName) {
      spellingCaseBlind_ = true;
      return true;
    }
  }
  return false;
}

AppendResult MailFiles::AppendOpen(const std::string& path, std::string_view message,
                                   Form form) {
  if (LockedFileDamaged(path)) return AppendResult::kWriteFailed;
  if (open_ && openPath_ != path) CloseOpenFile();
  if (!open_) {
    open_ = DosFile::Open(path, OpenMode::kAppend, FileKind::kBinary);
    if (!open_) return AppendResult::kOpenFailed;
    std::optional<int64_t> length = open_->Length();
    if (!length) {
      CloseOpenFile();
      return AppendResult::kOpenFailed;
    }
    openPath_ = path;
    openLength_ = *length;
    // A buffer smaller than any message: each message goes to the disk
    // from where it lies, in one write.
    open_->SetBuffer(2);
  }
  std::string room;
  const std::string_view bytes =
      form == Form::kMailForm ? message : InMailForm(message, &room, lineEnd_);
  const int64_t written = open_->BytesWritten();
  if (open_->Write(bytes) && open_->Flush()) {
    // Under the lock nobody else writes to the file: its length is known.
    openLength_ += open_->BytesWritten() - written;
    return AppendResult::kOk;
  }
  // Nothing of a failed message may stay; a file that did not exist before
  // must not be left behind. A cut that fails twice leaves the lock for the
  // next run to mend the file.
  const int64_t before = openLength_;
  bool cut = before == 0 || open_->Truncate(before) || open_->Truncate(before);
  CloseOpenFile();
  if (before == 0) cut = DosDelete(path) || DosDelete(path) || !DosExists(path);
  if (!cut) MarkLockedFileDamaged(path);
  return AppendResult::kWriteFailed;
}

bool MailFiles::CloseOpenFile() {
  bool ok = !open_ || open_->Close();
  open_.reset();
  openPath_.clear();
  return ok;
}

void MailFiles::ReleaseLock() {
  CloseOpenFile();
  look_.reset();  // once the lock is let go, others may change the files
  if (!held_) return;
  DropLockFile(lock_);
  held_ = false;
}

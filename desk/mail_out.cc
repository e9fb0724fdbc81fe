#include "desk/mail_out.h"

#include "common/dos_file.h"
#include "common/mail_append.h"

bool MailBatch::Begin(std::string_view mailPath) {
  path_ = mailPath;
  lockPath_ = MailLockPath(mailPath);
  if (!HoldMailLock(lockPath_)) return false;
  held_ = true;
  existed_ = DosExists(path_);
  before_ = 0;
  if (existed_) {
    std::optional<int64_t> length = DosFileLength(path_);
    if (!length) {
      End();
      return false;
    }
    before_ = *length;
  }
  // The file must open for appending; a missing one is created empty.
  auto file = DosFile::Open(path_, OpenMode::kAppend, FileKind::kBinary);
  if (!file || !file->Close()) {
    if (!existed_) DosDelete(path_);
    End();
    return false;
  }
  return true;
}

bool MailBatch::Append(std::string_view message) {
  return AppendMailMessage(path_, message, lockPath_) == AppendResult::kOk;
}

bool MailBatch::CutBack() {
  if (!existed_) return !DosExists(path_) || DosDelete(path_);
  if (before_ == 0 && !DosExists(path_)) {
    // A failed append removes a mail file that held nothing: put the empty
    // file back as it was.
    auto created = DosFile::Open(path_, OpenMode::kAppend, FileKind::kBinary);
    return created && created->Close();
  }
  auto file = DosFile::Open(path_, OpenMode::kUpdate, FileKind::kBinary);
  if (!file) return false;
  bool ok = file->Truncate(before_);
  return file->Close() && ok;
}

void MailBatch::End() {
  if (held_) ReleaseMailLock();
  held_ = false;
}

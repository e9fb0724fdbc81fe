#include "desk/mail_out.h"

#include <memory>

#include "common/dos_file.h"
#include "common/mail_append.h"
#include "common/mail_files.h"

bool MailBatch::Begin(std::string_view mailPath) {
  path_ = mailPath;
  // No threshold: the desk always appends to the import file itself.
  mail_ = std::make_unique<MailFiles>(path_, 0);
  if (!mail_->HoldLock()) return false;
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

bool MailBatch::StandsOnlyWithout(std::string_view markerPath) {
  return mail_ && RecordInLock(mail_->lockPath(), path_, markerPath);
}

bool MailBatch::Append(std::string_view message) {
  return mail_ && mail_->AppendToImport(message) == AppendResult::kOk;
}

bool MailBatch::CutBack() {
  if (CutBackOnce()) return true;
  MarkLockedFileDamaged(path_);
  return false;
}

bool MailBatch::CutBackOnce() {
  // The mail files let go of the file first, so that nothing of theirs
  // outlives the cut.
  if (mail_) mail_->CloseOpenFile();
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

MailBatch::MailBatch() = default;
MailBatch::~MailBatch() { End(); }

bool MailBatch::Finish() { return !mail_ || mail_->CloseOpenFile(); }

void MailBatch::End() {
  if (held_ && mail_) mail_->ReleaseLock();
  held_ = false;
}

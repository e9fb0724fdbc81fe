#include "feed/output_file.h"

#include <optional>

#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "common/mail_append.h"

namespace {

// Each round is a deletion by the extractor between our open and our lock;
// that many in a row mean something else is wrong.
constexpr int kMaxOpenRounds = 100;

}  // namespace

FeedOutput::FeedOutput(std::unique_ptr<DosFile> file, std::string_view path)
    : file_(std::move(file)), path_(path) {}

FeedOutput::~FeedOutput() {
  if (file_) Close();
}

std::unique_ptr<FeedOutput> FeedOutput::Open(std::string_view path) {
  // The extractor deletes the file, and another run writes its record file
  // beside it: that directory is always asked of the file system.
  size_t sep = LastDosSeparator(path);
  DosBypassListing(sep == std::string_view::npos ? std::string_view()
                                                 : path.substr(0, sep + 1));
  for (int round = 0; round < kMaxOpenRounds; ++round) {
    auto file = DosFile::Open(path, OpenMode::kAppend, FileKind::kBinary);
    if (!file) return nullptr;
    if (!file->Lock()) {
      file->Close();
      return nullptr;
    }
    std::optional<DosFileId> opened = file->Identity();
    if (!opened) {
      file->Close();
      return nullptr;
    }
    if (DosIdentity(path) == opened) {
      return std::unique_ptr<FeedOutput>(new FeedOutput(std::move(file), path));
    }
    file->Close();  // deleted or replaced while we waited for the lock
  }
  return nullptr;
}

// The one place where the scanner uses the mail-file conventions.
std::string_view FeedOutput::LineEnd() { return MailLineEnd(); }

FeedRecordsSettled FeedOutput::Settle() { return SettleFeedRecords(path_); }

bool FeedOutput::Record(const FeedRecord& record) {
  if (!records_) {
    records_ =
        DosFile::Open(FeedRecordPathFor(path_), OpenMode::kAppend, FileKind::kBinary);
    if (!records_) return false;
  }
  return records_->Write(FeedRecordLine(record)) && records_->Flush();
}

bool FeedOutput::Append(std::string_view bytes, int64_t number) {
  std::optional<int64_t> before = file_->Length();
  if (!before) {
    error_ = DosErrno();
    return false;
  }
  const int64_t after = *before + static_cast<int64_t>(bytes.size());
  if (!Record({*before, after, number})) {
    error_ = DosErrno();
    return false;
  }
  // One buffer holds the whole message, so it reaches the disk in one write.
  file_->SetBuffer(bytes.size() > kStreamBuffer ? bytes.size() : kStreamBuffer);
  if (file_->Write(bytes) && file_->Flush()) return true;
  error_ = DosErrno();
  if (!file_->Truncate(*before) && !file_->Truncate(*before)) damaged_ = true;
  file_->ClearError();
  return false;
}

void FeedOutput::DropRecords() {
  if (records_) {
    records_->Close();
    records_.reset();
  }
  if (!damaged_) DropFeedRecords(path_);
}

bool FeedOutput::Close() {
  if (records_) records_->Close();
  records_.reset();
  bool ok = file_->Close();
  file_.reset();
  return ok;
}

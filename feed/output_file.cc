#include "feed/output_file.h"

#include <optional>

#include "common/dos_file.h"
#include "common/mail_append.h"

namespace {

// Each round is a deletion by the extractor between our open and our lock;
// that many in a row mean something else is wrong.
constexpr int kMaxOpenRounds = 100;

// The one place where the scanner uses the mail-file conventions.
std::string InMailLineEnds(std::string_view message) { return ToMailLineEnds(message); }

}  // namespace

FeedOutput::FeedOutput(std::unique_ptr<DosFile> file) : file_(std::move(file)) {}

FeedOutput::~FeedOutput() {
  if (file_) Close();
}

std::unique_ptr<FeedOutput> FeedOutput::Open(std::string_view path) {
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
      return std::unique_ptr<FeedOutput>(new FeedOutput(std::move(file)));
    }
    file->Close();  // deleted or replaced while we waited for the lock
  }
  return nullptr;
}

bool FeedOutput::Append(std::string_view message) {
  std::string bytes = InMailLineEnds(message);
  std::optional<int64_t> before = file_->Length();
  if (!before) {
    error_ = DosErrno();
    return false;
  }
  // One buffer holds the whole message, so it reaches the disk in one write.
  file_->SetBuffer(bytes.size() > kStreamBuffer ? bytes.size() : kStreamBuffer);
  if (file_->Write(bytes) && file_->Flush()) return true;
  error_ = DosErrno();
  file_->Truncate(*before);
  file_->ClearError();
  return false;
}

bool FeedOutput::Close() {
  bool ok = file_->Close();
  file_.reset();
  return ok;
}

#include "common/mail_repair.h"

#include <cerrno>
#include <optional>
#include <string>

#include "common/dos_file.h"

namespace {

// True when the line that starts at |at| of |text| is "/EX", ending at
// |*end| (after its line end, CR LF or LF).
bool IsExLine(std::string_view text, size_t at, size_t* end) {
  if (text.compare(at, 3, "/EX") != 0) return false;
  size_t p = at + 3;
  if (p < text.size() && text[p] == '\r') ++p;
  if (p >= text.size() || text[p] != '\n') return false;
  *end = p + 1;
  return true;
}

}  // namespace

size_t WholeMessagesEnd(std::string_view tail) {
  if (tail.empty()) return 0;
  size_t last = 0;
  for (size_t at = 0; at < tail.size();) {
    size_t end = 0;
    // A later match overwrites an earlier one: for "A\n/EX\nB\n" the result is 6, so the
    // unfinished "B" is dropped.
    if (IsExLine(tail, at, &end)) last = end;
    size_t nl = tail.find('\n', at);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return last;
}

bool RepairMailTail(std::string_view path, int64_t length) {
  // A mail file is appended to only as a plain file: a link at its name now
  // holds nothing of ours to mend, and what it points to is left alone.
  auto file = DosFile::Open(path, OpenMode::kUpdate, FileKind::kBinary, Links::kRefuse);
  if (!file) return DosErrno() == ENOENT || DosErrno() == ELOOP;
  std::optional<int64_t> size = file->Length();
  if (!size || (*size > length && !file->Seek(length, SEEK_SET))) {
    file->Close();
    return false;
  }
  if (*size <= length) return file->Close();
  std::string tail(static_cast<size_t>(*size - length), '\0');
  if (file->Read(tail.data(), tail.size()) != tail.size()) {
    file->Close();
    return false;
  }
  const size_t keep = WholeMessagesEnd(tail);
  if (keep == tail.size()) return file->Close();
  const int64_t cut = length + static_cast<int64_t>(keep);
  if (cut == 0) {
    file->Close();
    return DosDelete(path);
  }
  bool ok = file->Truncate(cut);
  return file->Close() && ok;
}

namespace {

// Cuts |path| back to |length| bytes; a missing or shorter file is left
// alone, and one cut back to nothing is removed.
bool CutBackTo(std::string_view path, int64_t length) {
  std::optional<int64_t> size = DosFileLength(path);
  if (!size) return DosErrno() == ENOENT;
  if (*size <= length) return true;
  if (length == 0) return DosDelete(path);
  auto file = DosFile::Open(path, OpenMode::kUpdate, FileKind::kBinary, Links::kRefuse);
  if (!file) return false;
  bool ok = file->Truncate(length);
  return file->Close() && ok;
}

bool Removed(std::string_view path) { return DosDelete(path) || DosErrno() == ENOENT; }

}  // namespace

std::optional<bool> CloseBatch(std::string_view path, int64_t length,
                               std::string_view markerPath) {
  if (!DosExists(markerPath)) {
    if (DosErrno() == ENOENT || DosErrno() == ENOTDIR) return false;
    return std::nullopt;
  }
  if (!CutBackTo(path, length) && !CutBackTo(path, length)) return std::nullopt;
  if (!Removed(markerPath) && !Removed(markerPath)) return std::nullopt;
  return true;
}

/*
 * Turns the state line into a number and back. Reading fills one bounded buffer and hands it to
 * the parser, so a missing file, a read error and malformed text all give nullopt. Writing renames
 * the temporary file only after its close succeeded.
 */
#include "feed/scan_state.h"

#include <memory>
#include <string>

#include "common/dos_file.h"
#include "common/station_names.h"

namespace {

constexpr std::string_view kFormatText = "KOVFEED Last scan:";
// More than any state file holds; the rest of a larger file is never looked at.
constexpr size_t kMaxStateBytes = 4096;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::optional<int32_t> ParseLastScan(std::string_view text) {
  size_t at = 0;
  for (char f : kFormatText) {
    if (f == ' ') {
      while (at < text.size() && IsSpace(text[at])) ++at;
    } else if (at < text.size() && text[at] == f) {
      ++at;
    } else {
      return std::nullopt;
    }
  }
  while (at < text.size() && IsSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-'))
    negative = text[at++] == '-';
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    // Checked after each digit, so the value cannot overflow 64 bits. The limit is one past
    // INT32_MAX to let -2147483648 through; an unsigned 2147483648 passes here and fails the range
    // check below.
    if (value > int64_t(INT32_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<int32_t> ReadLastScan() {
  auto in = DosFile::Open(kFeedStateReadName, OpenMode::kRead, FileKind::kText);
  if (!in) return std::nullopt;
  char buf[kMaxStateBytes];
  size_t n = in->Read(buf, sizeof buf);
  bool failed = in->Error();
  in->Close();
  if (failed) return std::nullopt;
  return ParseLastScan(std::string_view(buf, n));
}

bool WriteLastScan(int32_t number) {
  auto out = DosFile::Open(kFeedStateTempName, OpenMode::kWrite, FileKind::kText);
  if (!out) return false;
  bool ok = out->Printf("KOVFEED Last scan: %08ld\n", static_cast<long>(number));
  // Close stands first so that it runs even when Printf failed; its own failure also prevents the
  // rename.
  ok = out->Close() && ok;
  if (ok && DosRename(kFeedStateTempName, kFeedStateName)) return true;
  DosDelete(kFeedStateTempName);
  return false;
}

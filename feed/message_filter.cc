/*
 * Turns a text file into keyword and call pairs and judges message records by them.
 * LoadMessageFilter keeps the pairs in file order, which FilterAccepts relies on because it stops
 * at the first line that names the addressee. An empty list lets the same records through as no
 * list.
 */
#include "feed/message_filter.h"

#include <memory>

#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/text_line.h"

namespace {

constexpr size_t kFilterPiece = 79;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One " %Ns" conversion: white space skipped, then 1 to |width| other
// characters. Empty when none is there.
std::string TakeWord(std::string_view text, size_t& at, size_t width) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  size_t start = at;
  while (at < text.size() && at - start < width && !IsSpace(text[at])) ++at;
  return std::string(text.substr(start, at - start));
}

}  // namespace

std::optional<FilterLine> ParseFilterLine(std::string_view piece) {
  std::string_view text = UpToNul(piece);
  size_t at = 0;
  FilterLine line;
  // No blank is needed after two characters: "!PDB0XYZ" gives "!P" and "DB0XYZ", but "PDB0XYZ"
  // gives "PD" and "B0XYZ", which matches no type.
  line.keyword = TakeWord(text, at, 2);
  if (line.keyword.empty()) return std::nullopt;
  line.call = TakeWord(text, at, 6);
  if (line.call.empty()) return std::nullopt;
  return line;
}

std::optional<MessageFilter> LoadMessageFilter(std::string_view path) {
  if (!DosExists(path)) return std::nullopt;
  auto in = DosFile::Open(path, OpenMode::kRead, FileKind::kText);
  if (!in) return std::nullopt;
  MessageFilter filter;
  std::string piece;
  PieceEnd end;
  while ((end = ReadTextPiece(*in, kFilterPiece, piece)) != PieceEnd::kNone &&
         end != PieceEnd::kError) {
    if (std::optional<FilterLine> line = ParseFilterLine(piece)) filter.push_back(*line);
  }
  in->Close();
  return filter;
}

bool FilterAccepts(const MessageFilter* filter, const DirmesRecord& record) {
  if (!FilterTakesType(record.type)) return false;
  if (filter == nullptr) return true;
  const char take[2] = {record.type, '\0'};
  const char refuse[3] = {'!', record.type, '\0'};
  bool allowListSeen = false;
  for (const FilterLine& line : *filter) {
    if (DosNameEqual(line.keyword, take)) {
      if (DosNameEqual(line.call, record.to)) return true;
      allowListSeen = true;
    } else if (DosNameEqual(line.keyword, refuse)) {
      if (DosNameEqual(line.call, record.to)) return false;
    }
  }
  // Reached when no line named the addressee. With "P AB1CDE" alone, a P message to another call
  // is refused, while a B message passes because no "B" line was seen.
  return !allowListSeen;
}

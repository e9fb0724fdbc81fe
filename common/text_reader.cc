#include "common/text_reader.h"

#include <algorithm>
#include <cstring>

#include "common/byte_scan.h"
#include "common/dos_file.h"

namespace {

// The raw bytes of the line end that starts at view[at] (a CR or a LF),
// read as Getc reads them: in text mode a CR LF pair is one "\n", so a lone
// CR followed by a CR LF pair takes all three. 0 when the buffer ends before
// that can be told.
inline size_t LineEndLength(std::string_view view, size_t at, bool text) {
  if (view[at] == '\n') return 1;
  if (at + 1 == view.size()) return 0;
  if (view[at + 1] == '\n') return 2;
  if (!text || view[at + 1] != '\r') return 1;
  if (at + 2 == view.size()) return 0;
  return view[at + 2] == '\n' ? 3 : 1;
}

// The index of the first LF among the first |room| bytes of |view|, or
// |room|.
size_t FindLineFeed(std::string_view view, size_t room) {
  const void* lf = std::memchr(view.data(), '\n', room);
  return lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - view.data()) : room;
}

}  // namespace

void TextReader::Take(std::string_view run) {
  if (taken_.empty()) {
    taken_ = run;
  } else {
    // Runs taken from one fill of the buffer follow each other.
    taken_ = std::string_view(taken_.data(), taken_.size() + run.size());
  }
}

void TextReader::Spill() {
  if (taken_.empty()) return;
  spill_.append(taken_);
  taken_ = {};
  spilled_ = true;
}

TextLine TextReader::Taken(bool ended) {
  if (!spilled_) return TextLine{taken_, ended};
  if (!taken_.empty()) spill_.append(taken_);
  return TextLine{spill_, ended};
}

std::optional<TextLine> TextReader::Line(size_t max) {
  if (in_.Eof() || in_.Error()) return std::nullopt;
  // Mostly the whole line and its end lie in the buffer.
  const std::string_view view = in_.Buffered();
  const size_t room = std::min(view.size(), max);
  const size_t at = FindLineEnd(view.data(), room);
  if (at < room) {
    const size_t end = view[at] == '\n' ? 1 : LineEndLength(view, at, in_.TextMode());
    if (end != 0) {
      in_.Skip(at + end);
      return TextLine{view.substr(0, at), true};
    }
  } else if (room == max) {
    in_.Skip(max);
    return TextLine{view.substr(0, max), false};
  }
  return LineAcrossFills(max);
}

void TextReader::Begin() {
  taken_ = {};
  spill_.clear();
  spilled_ = false;
}

// Line, for a line whose characters or end go on beyond the bytes in the
// buffer.
std::optional<TextLine> TextReader::LineAcrossFills(size_t max) {
  Begin();
  for (size_t n = 0; n < max;) {
    const std::string_view view = in_.Buffered();
    if (view.empty()) {
      Spill();
      if (!in_.FillBuffer()) break;  // the end or an error: no line end
      continue;
    }
    const size_t room = std::min(view.size(), max - n);
    const size_t at = FindLineEnd(view.data(), room);
    Take(view.substr(0, at));
    n += at;
    if (at == room) {
      in_.Skip(at);
      continue;
    }
    if (const size_t end = LineEndLength(view, at, in_.TextMode()); end != 0) {
      in_.Skip(at + end);
      return Taken(true);
    }
    // A CR at the end of the buffer: Getc reads on from the disk to tell
    // what follows it.
    in_.Skip(at);
    Spill();
    const int c = in_.Getc();
    if (c < 0) return Taken(false);
    if (c == '\r') {
      const int next = in_.Getc();
      if (next >= 0 && next != '\n') in_.Ungetc(next);
    }
    return Taken(true);
  }
  return Taken(false);
}

int TextReader::Read(char* buf, int max) {
  const std::optional<TextLine> line = Line(max < 0 ? 0 : static_cast<size_t>(max));
  if (!line) {
    if (max >= 0) buf[0] = '\0';
    return -1;
  }
  StoreLine(*line, buf);
  return static_cast<int>(line->size());
}

PieceEnd TextReader::CutShort(size_t n, TextLine* piece) {
  *piece = Taken(false);
  return in_.Error() ? PieceEnd::kError : n == 0 ? PieceEnd::kNone : PieceEnd::kEndOfFile;
}

PieceEnd TextReader::Piece(size_t max, TextLine* piece) {
  Begin();
  const bool text = in_.TextMode();
  for (size_t n = 0; n < max;) {
    const std::string_view view = in_.Buffered();
    if (view.empty()) {
      Spill();
      if (!in_.FillBuffer()) return CutShort(n, piece);
      continue;
    }
    // Up to the first LF, or in text mode the first CR, which may be the
    // first byte of a line end.
    const size_t room = std::min(view.size(), max - n);
    const size_t at = text ? FindLineEnd(view.data(), room) : FindLineFeed(view, room);
    Take(view.substr(0, at));
    n += at;
    if (at == room) {
      in_.Skip(at);
      continue;
    }
    if (view[at] == '\n' || (at + 1 < view.size() && view[at + 1] == '\n')) {
      in_.Skip(at + (view[at] == '\n' ? 1 : 2));
      *piece = Taken(true);
      return PieceEnd::kLineEnd;
    }
    if (at + 1 < view.size()) {  // a lone CR is a character like any other
      Take(view.substr(at, 1));
      in_.Skip(at + 1);
      ++n;
      continue;
    }
    // A CR at the end of the buffer: Getc reads on to tell what it is.
    in_.Skip(at);
    Spill();
    const int c = in_.Getc();
    if (c < 0) return CutShort(n, piece);
    if (c == '\n') {
      *piece = Taken(true);
      return PieceEnd::kLineEnd;
    }
    spill_.push_back(static_cast<char>(c));
    spilled_ = true;
    ++n;
  }
  *piece = Taken(false);
  return PieceEnd::kFull;
}

#include "feed/message_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/dos_file.h"
#include "common/text_reader.h"

namespace {

bool BeginsWithHeader(std::string_view text) {
  return text.size() >= kCodeHeader.size() &&
         std::memcmp(text.data(), kCodeHeader.data(), kCodeHeader.size()) == 0;
}

// The raw length of the piece at the start of |view| when the buffer holds
// it whole and tells so without reading on, else 0: a piece ends after its
// line end (a LF, or a CR LF pair) or after 79 characters.
size_t WholePiece(std::string_view view) {
  // The 79 characters and the byte after them, which may end a CR LF pair.
  const size_t look = std::min(view.size(), kMessagePiece + 1);
  const void* p = std::memchr(view.data(), '\n', look);
  if (p == nullptr) return look > kMessagePiece ? kMessagePiece : 0;
  const size_t lf = static_cast<size_t>(static_cast<const char*>(p) - view.data());
  const size_t chars = lf > 0 && view[lf - 1] == '\r' ? lf - 1 : lf;
  return chars < kMessagePiece ? lf + 1 : kMessagePiece;
}

// Where the line that holds view[at] begins in |view|: after the last LF
// before it, else at 0.
size_t LineStart(std::string_view view, size_t at) {
  if (at == 0) return 0;  // an empty buffer has no bytes at all
  const void* lf = memrchr(view.data(), '\n', at);
  return lf != nullptr
             ? static_cast<size_t>(static_cast<const char*>(lf) - view.data()) + 1
             : 0;
}

// Where the first piece in |view| that begins with the header begins, or
// npos. The header is looked for by its "+", which ordinary text seldom
// holds.
size_t HeaderPiece(std::string_view view) {
  constexpr size_t kPlus = 5;
  static_assert(kCodeHeader[kPlus] == '+');
  for (size_t from = kPlus; from < view.size();) {
    const void* hit = std::memchr(view.data() + from, '+', view.size() - from);
    if (hit == nullptr) break;
    const size_t at =
        static_cast<size_t>(static_cast<const char*>(hit) - view.data()) - kPlus;
    if (BeginsWithHeader(view.substr(at)) &&
        (at - LineStart(view, at)) % kMessagePiece == 0)
      return at;
    from = at + kPlus + 1;
  }
  return std::string_view::npos;
}

// The next piece through the reader, which reads on from the disk as far
// as the piece needs; nullopt when it is no header and the look goes on.
std::optional<Found> ReadPiece(TextReader& reader) {
  TextLine piece;
  switch (reader.Piece(kMessagePiece, &piece)) {
    case PieceEnd::kError:
      return Found::kReadError;
    case PieceEnd::kNone:
      return Found::kNone;
    default:
      break;
  }
  if (BeginsWithHeader(piece.text)) return Found::kHeader;
  return std::nullopt;
}

}  // namespace

// The stream stands at the start of a piece all along: at the start of the
// buffer, after each LF and every 79 characters after that, a lone CR
// being a character like any other. A header found in the buffer at such a
// place ends the look once the buffer holds its piece whole; else the
// piece that the end of the buffer cuts is read through the reader.
Found FindCodeHeader(DosFile& in) {
  TextReader reader(in);
  for (;;) {
    const std::string_view view = in.Buffered();
    if (const size_t at = HeaderPiece(view); at != std::string_view::npos) {
      if (const size_t length = WholePiece(view.substr(at)); length != 0) {
        in.Skip(at + length);
        return Found::kHeader;
      }
      in.Skip(at);
    } else {
      const size_t line = LineStart(view, view.size());
      in.Skip(line + (view.size() - line) / kMessagePiece * kMessagePiece);
    }
    if (std::optional<Found> found = ReadPiece(reader)) return *found;
  }
}

void AppendWithLineEnds(std::string& out, std::string_view text,
                        std::string_view lineEnd) {
  if (lineEnd == "\n") {
    out.append(text);
    return;
  }
  for (size_t at = 0; at < text.size();) {
    const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
    const size_t end =
        lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - text.data())
                      : text.size();
    out.append(text.data() + at, end - at);
    if (end == text.size()) break;
    out.append(lineEnd);
    at = end + 1;
  }
}

bool CopyMessageText(DosFile& in, std::string_view lineEnd, std::string& out) {
  if (!in.Seek(0, SEEK_SET)) return false;
  // The text is handed out as in reads of kStreamBuffer characters (a CR LF
  // pair is one), each of which stops at a failed read from disk; the next
  // one reads from the disk again, and only one that gets no character
  // ends the copy. |handed| counts the characters of the current read.
  size_t handed = 0;
  auto readEnds = [&] {  // a read from disk failed: true when the copy ends
    if (handed == 0) return true;
    handed = 0;
    return false;
  };
  auto take = [&](size_t characters) { handed = (handed + characters) % kStreamBuffer; };
  for (;;) {
    const std::string_view view = in.Buffered();
    if (view.empty()) {
      if (!in.FillBuffer()) {
        if (readEnds()) break;
      } else if (size_t room = in.Buffered().size() + 1024;
                 out.capacity() - out.size() < room) {
        // Room for the text of the buffer whatever its line ends, grown
        // as appends grow it.
        out.reserve(std::max(2 * out.capacity(), out.size() + room + room / 4));
      }
      continue;
    }
    // The lines of the buffer. A CR LF pair is one character, a lone CR an
    // ordinary byte; lines that end in |lineEnd| already go over together.
    const bool crLfOut = lineEnd == "\r\n";
    size_t from = 0;  // the bytes from here on are not in |out| yet
    size_t at = 0;    // where the next line begins
    size_t characters = 0;
    while (const void* p = std::memchr(view.data() + at, '\n', view.size() - at)) {
      const size_t lf = static_cast<size_t>(static_cast<const char*>(p) - view.data());
      const bool pair = lf > 0 && view[lf - 1] == '\r';
      characters += lf + 1 - at - pair;
      if (pair != crLfOut) {
        out.append(view.data() + from, lf - pair - from);
        out.append(lineEnd);
        from = lf + 1;
      }
      at = lf + 1;
    }
    // The rest holds no line end, but a CR last in the buffer may begin one.
    const bool crLast = at < view.size() && view.back() == '\r';
    const size_t end = view.size() - crLast;
    out.append(view.data() + from, end - from);
    characters += end - at;
    in.Skip(view.size());
    take(characters);
    if (!crLast) continue;
    // A CR last in the buffer: the next read from disk tells what it is.
    // When that read fails the CR goes with it; at the end of the file it
    // is a byte of its own.
    if (!in.FillBuffer()) {
      if (in.Error()) {
        if (readEnds()) break;
        continue;
      }
      out.push_back('\r');
      take(1);
      continue;
    }
    if (in.Buffered()[0] == '\n') {
      out.append(lineEnd);
      in.Skip(1);
    } else {
      out.push_back('\r');
    }
    take(1);
  }
  return !in.Error();
}

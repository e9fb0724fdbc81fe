#include "feed/message_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/byte_scan.h"
#include "common/dos_file.h"
#include "common/text_reader.h"

namespace {

bool BeginsWithHeader(std::string_view text) {
  return text.size() >= kCodeHeader.size() &&
         std::memcmp(text.data(), kCodeHeader.data(), kCodeHeader.size()) == 0;
}

// The raw length of the piece at the start of |view|, when the buffer tells
// it without reading on: the piece ends in a LF or a CR LF pair before its
// 80th character, or holds 79 characters and no line end. 0 when it holds a
// lone CR, or when the buffer ends first; |*chars| is the characters of the
// piece without its line end.
size_t PieceInBuffer(std::string_view view, size_t* chars) {
  const size_t room = view.size() < kMessagePiece ? view.size() : kMessagePiece;
  const size_t at = FindLineEnd(view.data(), room);
  *chars = at;
  if (at == room) return room == kMessagePiece ? room : 0;
  if (view[at] == '\n') return at + 1;
  if (at + 1 < view.size() && view[at + 1] == '\n') return at + 2;
  return 0;
}

// The index of the first LF in |view|, or its size.
size_t FindLineFeed(std::string_view view) {
  const void* lf = std::memchr(view.data(), '\n', view.size());
  return lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - view.data())
                       : view.size();
}

}  // namespace

Found FindCodeHeader(DosFile& in) {
  TextReader reader(in);
  for (;;) {
    const std::string_view view = in.Buffered();
    if (const size_t lf = FindLineFeed(view); lf != view.size()) {
      // The line and its end lie in the buffer. Its pieces begin every 79
      // characters; a lone CR is a character like any other.
      const size_t chars = lf > 0 && view[lf - 1] == '\r' ? lf - 1 : lf;
      for (size_t at = 0; at < chars; at += kMessagePiece) {
        if (BeginsWithHeader(view.substr(at, chars - at))) {
          in.Skip(chars - at > kMessagePiece ? at + kMessagePiece : lf + 1);
          return Found::kHeader;
        }
      }
      in.Skip(lf + 1);
      continue;
    }
    size_t chars = 0;
    if (const size_t length = PieceInBuffer(view, &chars); length != 0) {
      in.Skip(length);
      if (BeginsWithHeader(view.substr(0, chars))) return Found::kHeader;
      continue;
    }
    // A piece that the buffer does not hold whole, or one that ends in a
    // CR last in the buffer: the reader reads on from the disk as far as
    // the piece needs.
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

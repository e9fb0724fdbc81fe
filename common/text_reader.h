// The one reader of text lines: lines and pieces read in place in a
// stream's own buffer (DosFile::Buffered), each handed out as a view, so
// that a caller can use the characters where they lie. It reads exactly
// the bytes, and makes exactly the reads from disk, that reading the same
// text with DosFile::Getc would: the stream's position after a line is the
// one Getc would leave, and the stream may be read, sought and told
// between lines.
//
//   TextReader reader(*file);
//   while (std::optional<TextLine> line = reader.Line(80)) Use(line->text);
//
// Two rules cut the text:
// - Line (ReadTextLine's rule): a CR, a CR LF pair and a LF each end a
//   line and count as one character "\n".
// - Piece (ReadTextPiece's rule): a piece runs through the next "\n" as
//   Getc returns it (in text mode a CR LF pair, else a LF); a lone CR is an
//   ordinary character.
// Under both, a line longer than |max| characters is cut into pieces of
// |max|, each handed out as a line of its own.
#ifndef COMMON_TEXT_READER_H_
#define COMMON_TEXT_READER_H_

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

class DosFile;

// A line or piece: its characters without the line end, and whether a line
// end followed (it counts as one more character "\n"). |text| lies in the
// stream's buffer, or in the reader's own for one that spans two reads from
// disk; it stays valid until the next call of the reader or of the stream,
// and no longer than the reader.
struct TextLine {
  std::string_view text;
  bool ended = false;
  // The length ReadTextLine gives: the characters and the "\n".
  size_t size() const { return text.size() + (ended ? 1 : 0); }
};

// How a piece ended.
enum class PieceEnd {
  kLineEnd,    // with "\n", which is the last character of the piece
  kFull,       // after |max| characters; the line goes on in the next piece
  kEndOfFile,  // the file ended inside a line: the piece has no "\n"
  kNone,       // nothing was left to read; |piece| is empty
  kError,      // a read error; |piece| holds what was read before it
};

// Stores |line| as ReadTextLine does: its characters, its end as "\n" and a
// NUL after them, in |buf| (at least line.size() + 1 bytes).
inline void StoreLine(const TextLine& line, char* buf) {
  size_t n = line.text.size();
  if (n != 0) std::memcpy(buf, line.text.data(), n);  // an empty view may be null
  if (line.ended) buf[n++] = '\n';
  buf[n] = '\0';
}

class TextReader {
 public:
  // Reads |in|, from where it stands, for as long as this reader lives.
  explicit TextReader(DosFile& in) : in_(in) {}
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // The next line of at most |max| characters, its end included. nullopt
  // when the stream's end or a read error was met before (a stream that ends
  // with a line end gives one more empty line first); a line cut short by
  // the end or an error has no end.
  std::optional<TextLine> Line(size_t max);

  // ReadTextLine's contract: the next line copied to |buf| (at least
  // max + 1 bytes) with its end as "\n" and a NUL after it; its length, or
  // -1 where Line gives nullopt.
  int Read(char* buf, int max);

  // The next piece of at most |max| (>= 1) characters, its "\n" included.
  PieceEnd Piece(size_t max, TextLine* piece);

 private:
  std::optional<TextLine> LineAcrossFills(size_t max);
  // The piece as far as it came, when the end or an error cut it short.
  PieceEnd CutShort(size_t n, TextLine* piece);
  void Begin();  // no characters taken yet
  // The characters taken so far: a view into the stream's buffer, moved to
  // spill_ before the stream reads from disk again.
  void Take(std::string_view run);
  void Spill();
  TextLine Taken(bool ended);

  DosFile& in_;
  std::string_view taken_;
  std::string spill_;
  bool spilled_ = false;
};

#endif  // COMMON_TEXT_READER_H_

// Reading text files line by line in pieces of a fixed length, as the
// configuration and the request intake do: a line longer than the piece
// length is seen as several pieces, each handled as a line of its own.
#ifndef COMMON_TEXT_LINE_H_
#define COMMON_TEXT_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>

class DosFile;

// How a piece ended.
enum class PieceEnd {
  kLineEnd,    // with "\n", which is the last character of the piece
  kFull,       // after |max| characters; the line goes on in the next piece
  kEndOfFile,  // the file ended inside a line: the piece has no "\n"
  kNone,       // nothing was left to read; |piece| is empty
  kError,      // a read error; |piece| holds what was read before it
};

// Reads the next piece of at most |max| (>= 1) characters from |in|: up to
// and including the next "\n". The piece may hold NUL bytes.
PieceEnd ReadTextPiece(DosFile& in, size_t max, std::string& piece);

// The piece as a C string sees it: up to its first NUL.
std::string_view UpToNul(std::string_view piece);

// The longest line of KOVRAN.CFG that is read: 1,023 characters and the line
// end. Paths of today's systems make lines far longer than the 80 characters
// of the DOS days, and each line is read whole.
inline constexpr size_t kConfigPiece = 1024;

// KOVRAN.CFG: a line that begins with "#", a line end or NUL is a comment.
bool IsConfigComment(std::string_view piece);

// kTooLong: a line that is no comment and longer than kConfigPiece - 1
// characters; it was passed over whole and |line| holds its first piece.
enum class ConfigRead { kLine, kTooLong, kEnd, kError };

// The next line of KOVRAN.CFG that is not a comment, read whole. A longer
// comment is passed over whole as well. A last line without a line end is
// not read (kEnd), as the file format has it; |line| then holds what there
// was of it (its first piece), and is empty when the file ended with a line
// end.
ConfigRead NextConfigLine(DosFile& in, std::string& line);

#endif  // COMMON_TEXT_LINE_H_

// Reading text files line by line in pieces of a fixed length, as the
// configuration and the request intake do: a line longer than the piece
// length is seen as several pieces, each handled as a line of its own.
#ifndef COMMON_TEXT_LINE_H_
#define COMMON_TEXT_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "common/text_reader.h"  // PieceEnd

class DosFile;

// Reads the next piece of at most |max| (>= 1) characters from |in|: up to
// and including the next "\n" (TextReader::Piece). The piece may hold NUL
// bytes.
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

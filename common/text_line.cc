/*
 * Copies pieces of text out of a stream and builds on them the reading of configuration lines,
 * which skips comments and passes over too long lines to their end.
 */
#include "common/text_line.h"

#include "common/dos_file.h"
#include "common/text_reader.h"

PieceEnd ReadTextPiece(DosFile& in, size_t max, std::string& piece) {
  // A reader for one call is enough, since the position is kept by the stream.
  TextReader reader(in);
  TextLine read;
  const PieceEnd end = reader.Piece(max, &read);
  // Copied because the view dies with the reader.
  piece.assign(read.text);
  if (read.ended) piece.push_back('\n');
  return end;
}

std::string_view UpToNul(std::string_view piece) {
  return piece.substr(0, piece.find('\0'));
}

bool IsConfigComment(std::string_view piece) {
  return piece.empty() || piece[0] == '#' || piece[0] == '\n' || piece[0] == '\0';
}

ConfigRead NextConfigLine(DosFile& in, std::string& line) {
  while (true) {
    bool tooLong = false;
    switch (ReadTextPiece(in, kConfigPiece, line)) {
      case PieceEnd::kError:
        return ConfigRead::kError;
      case PieceEnd::kNone:
      case PieceEnd::kEndOfFile:
        return ConfigRead::kEnd;
      case PieceEnd::kLineEnd:
        break;
      case PieceEnd::kFull: {
        // 1,023 characters and the "\n" just fit; with 1,024 the first piece is full and the next
        // holds only the "\n".
        tooLong = true;
        std::string rest;
        PieceEnd end;
        while ((end = ReadTextPiece(in, kConfigPiece, rest)) == PieceEnd::kFull) {
        }
        if (end == PieceEnd::kError) return ConfigRead::kError;
        // The last line counts only with its line end, also a long one.
        if (end != PieceEnd::kLineEnd) return ConfigRead::kEnd;
        break;
      }
    }
    // Tested only after the rest of a long line is consumed, or the tail of a long comment would
    // be read as an option.
    if (IsConfigComment(line)) continue;
    return tooLong ? ConfigRead::kTooLong : ConfigRead::kLine;
  }
}

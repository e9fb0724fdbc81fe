// The reading of a message file: the look for its 7PLUS code header and the
// copy of the whole text into the output. Both read in place in the
// stream's buffer, a buffer at a time, and give exactly what reading the
// file through the stream's text mode gives, with the same reads from disk
// and the same outcome when a read fails:
// - the header is looked for in pieces of at most 79 characters
//   (TextReader::Piece): a line longer than that is seen as several pieces;
// - the copy is the file's text (a CR LF pair read as one line end, a lone
//   CR as an ordinary byte) as the stream's Read hands it out in reads of
//   kStreamBuffer characters, which go on after a failed read from disk.
#ifndef FEED_MESSAGE_TEXT_H_
#define FEED_MESSAGE_TEXT_H_

#include <string>
#include <string_view>

class DosFile;

// The line that begins a 7PLUS code part begins so.
inline constexpr std::string_view kCodeHeader = " go_7+.";
// The pieces of a message file while looking for the code header.
inline constexpr size_t kMessagePiece = 79;

enum class Found { kHeader, kNone, kReadError };

// Reads the text stream |in| from where it stands until a piece begins with
// the code header (the stream then stands after that piece).
Found FindCodeHeader(DosFile& in);

// Appends the whole text of the stream |in| from its start to |out|, each
// line end as |lineEnd|. False on a read error (what was read stays in
// |out|); DosErrno() then tells the last failure.
bool CopyMessageText(DosFile& in, std::string_view lineEnd, std::string& out);

// Appends |text| to |out| with each "\n" as |lineEnd|.
void AppendWithLineEnds(std::string& out, std::string_view text,
                        std::string_view lineEnd);

#endif  // FEED_MESSAGE_TEXT_H_

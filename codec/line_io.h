// Line reading, byte output and code-line decoding, shared by every reader
// and writer of 7PLUS text.
#ifndef CODEC_LINE_IO_H_
#define CODEC_LINE_IO_H_

#include <cstddef>
#include <cstdint>

class DosFile;

// Reads one line into |buf| (at least max + 1 bytes): stops after storing a
// line feed (a CR, a CR LF pair and a LF each become one "\n"), after |max|
// characters, or at the end of the stream; NUL-terminates. Returns the number
// of characters stored (a line may hold NUL bytes, so callers use this and not
// strlen), or -1 when the stream's end was already reached on entry (or a
// read error had occurred: a caller reading to the end is not held in a loop
// of empty lines by a read error). A stream that ends with a line end yields
// one further empty line (0) before -1; a lone CR at the very end does not.
// The stream stands right after the line (common/text_reader.h, whose
// Read this is).
int ReadTextLine(char* buf, int max, DosFile& in);

// Writes one byte; on failure prints "\nWrite error.\n" and returns -1.
int PutByteChecked(uint8_t byte, DosFile& out);

// Decodes the 64 data characters of |line| and writes the first |count|
// (0..62) bytes through PutByteChecked. 0, or -1 on a failed write.
int DecodeCodeLine(DosFile& out, const char* line, int count);

#endif  // CODEC_LINE_IO_H_

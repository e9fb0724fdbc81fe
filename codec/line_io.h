// Line reading, byte output and code-line decoding, shared by every reader
// and writer of 7PLUS text.
#ifndef CODEC_LINE_IO_H_
#define CODEC_LINE_IO_H_

#include <cstddef>
#include <cstdint>

#include "common/dos_file.h"
#include "common/result_code.h"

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

// Writes |count| bytes (a decoded line, a run of zeros, an index) with one
// write; on failure prints "\nWrite error.\n" and returns -1, else 0. Inline:
// the decoder writes every line through it.
inline int PutByteChecked(const void* bytes, size_t count, DosFile& out) {
  if (out.Write(bytes, count)) return 0;
  return FailedUnmailed(kWriteError);
}

#endif  // CODEC_LINE_IO_H_

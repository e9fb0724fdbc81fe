// Line reading, byte output, code-line decoding and one-character line repair,
// shared by every reader and writer of 7PLUS text.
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

enum class RebuildMode { kCodeLine = 0, kHeaderLine = 1, kStopLine = 2 };

// Repairs in place a line of |len| characters (its line feed included, as
// ReadTextLine returned it) that lost, gained or changed one character.
// |line| must have room for kLineBufSize bytes. Returns 1 and the repaired
// line (with its line feed and a NUL) when a candidate passes both checks,
// else 0 and the line unchanged. Gives exactly the first candidate of the
// search order: positions right to left, symbols in table order; lengths
// other than 69, 70 and 71 are left alone.
int RebuildLine(char* line, int len, RebuildMode mode);

// RebuildLine for a code line whose CRCs the caller has already computed:
// |lineCrcs| as CrcsOfLine gives them for characters 0..66 of |line|
// (only the low 14 bits of the forward half and the low 15 of the back half
// are used, so the masked values do). Same answers as RebuildLine.
int RebuildCodeLine(char* line, int len, uint32_t lineCrcs);

// The straightforward search with the carried back CRC, kept as the
// reference the fast search is tested and measured against.
int RebuildLineReference(char* line, int len, RebuildMode mode);

#endif  // CODEC_LINE_IO_H_

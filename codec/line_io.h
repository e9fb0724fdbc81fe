// Line reading, byte output and code-line decoding, shared by every reader
// and writer of 7PLUS text.
#ifndef CODEC_LINE_IO_H_
#define CODEC_LINE_IO_H_

#include <cstddef>
#include <cstdint>

#include "common/dos_file.h"
#include "common/result_code.h"
#include "common/text_reader.h"

#if defined(__SSE2__) && !defined(KOV_PORTABLE)
#include <emmintrin.h>
#endif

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

// A code line taken where it lies, for the decoder's loop over the lines of
// a part: when the unread bytes in the buffer of the binary stream |in|
// begin with 69 characters none of which lies below 0x21 (so no line end
// and no blank is among them) and a line end that the buffer shows whole (a
// LF, a CR LF pair, or a CR with a byte other than LF after it), the stream
// is moved past the line and |*line| is the line as TextReader::Line reads
// it for any maximum of 69 or more: the 69 characters, ended. Else nothing
// is read and the result is false: the line reader then reads the line.
// Mostly every code line of a part is taken so; one that the end of the
// buffer cuts, and any other line, is left to the reader. Inline: it runs
// once per code line.
inline bool TakeCodeLine(DosFile& in, TextLine* line) {
  constexpr size_t kChars = 69;
  const std::string_view view = in.Buffered();
  if (view.size() <= kChars + 1 || in.TextMode() || in.Eof() || in.Error()) return false;
  const char* p = view.data();
  const char end = p[kChars];
  if (end != '\n' && end != '\r') return false;
#if defined(__SSE2__) && !defined(KOV_PORTABLE)
  // The least byte of the 69 (loads at 0, 16, 32, 48 and 53) against 0x21.
  auto load = [&](size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
  };
  const __m128i least = _mm_min_epu8(
      _mm_min_epu8(_mm_min_epu8(load(0), load(16)), _mm_min_epu8(load(32), load(48))),
      load(kChars - 16));
  const __m128i floor = _mm_set1_epi8(0x21);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(least, floor), least)) != 0xFFFF)
    return false;
#else
  for (size_t i = 0; i < kChars; ++i) {
    if (static_cast<unsigned char>(p[i]) < 0x21) return false;
  }
#endif
  in.Skip(kChars + (end == '\r' && p[kChars + 1] == '\n' ? 2 : 1));
  *line = TextLine{view.substr(0, kChars), true};
  return true;
}

// Writes |count| bytes (a decoded line, a run of zeros, an index) with one
// write; on failure prints "\nWrite error.\n" and returns -1, else 0. Inline:
// the decoder writes every line through it.
inline int PutByteChecked(const void* bytes, size_t count, DosFile& out) {
  if (out.Write(bytes, count)) return 0;
  return FailedUnmailed(kWriteError);
}

#endif  // CODEC_LINE_IO_H_

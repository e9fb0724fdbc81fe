// The codec's progress output: kovran's progress rows and the text around
// them, written to standard output. How standard output is buffered, and
// whether a pump stands between it and a terminal, is the program's set-up
// (server/console_setup.h).
#ifndef CODEC_PROGRESS_H_
#define CODEC_PROGRESS_H_

#include <string_view>

namespace progress_internal {
// 1 when standard output is a terminal, 0 when not, -1 until the first
// flush has asked.
extern int g_terminal;
void FlushTerminal(std::string_view status);
}  // namespace progress_internal

// Makes the progress text written so far visible on a terminal. Sent to a
// file or a pipe, the text stays in the stream's buffer and goes out in
// large writes; the call then costs a test of one flag. On a terminal the
// stream is flushed when 50 ms have passed since the last flush, and when a
// row's |status| text differs from that of the row last flushed, unless
// such a change went out less than 50 ms ago; the rest goes out with the
// next flush and at the end of the run. The text is the same in every case,
// and so is the final picture.
inline void FlushProgress(std::string_view status = {}) {
  if (progress_internal::g_terminal != 0) progress_internal::FlushTerminal(status);
}

// Writes |text| to standard output as fwrite does, copied straight into the
// stream's buffer when the stream is fully buffered and the buffer has room.
void PutConsole(std::string_view text);

// Writes the progress row "%-12s %3d %3d %6ld  %6ld   %-30s\r" of |name|,
// |part|, |partCount|, |missing|, |rebuilt| and |status| (all of each text,
// NUL bytes included) with PutConsole. The last row is kept, so a row that
// repeats the name and the numbers of the part costs a few comparisons and
// the digits that changed.
void PutProgressRow(std::string_view name, int part, int partCount, long missing,
                    long rebuilt, std::string_view status);

// Tells the progress output that standard output goes to a terminal, also
// once it has become the pipe of a terminal pump, which no longer answers
// isatty. Called by the set-up before anything is written.
inline void ProgressOnTerminal() { progress_internal::g_terminal = 1; }

#endif  // CODEC_PROGRESS_H_

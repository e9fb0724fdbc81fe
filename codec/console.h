// Console output of the codec's progress rows.
#ifndef CODEC_CONSOLE_H_
#define CODEC_CONSOLE_H_

#include <string_view>

namespace console_internal {
// 1 when standard output is a terminal, 0 when not, -1 until the first
// flush has asked.
extern int g_terminal;
void FlushTerminal(std::string_view status);
}  // namespace console_internal

// Makes the progress text written so far visible on a terminal. Sent to a
// file or a pipe, the text stays in the stream's buffer and goes out in
// large writes; the call then costs a test of one flag. On a terminal the
// stream is flushed when 50 ms have passed since the last flush, and when a
// row's |status| text differs from that of the row last flushed, unless
// such a change went out less than 50 ms ago; the rest goes out with the
// next flush and at the end of the run. The text is the same in every case,
// and so is the final picture.
inline void FlushProgress(std::string_view status = {}) {
  if (console_internal::g_terminal != 0) console_internal::FlushTerminal(status);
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

// Gives standard output a buffer of 64 KB when it is a terminal (still
// flushed at each line end), a regular file or another character device
// such as /dev/null, instead of the 1 KB or 4 KB the stream would pick: the
// progress rows of a run are some megabytes and then go out in large writes
// at the flushes above. A pipe keeps the stream's own, smaller buffer, so
// that a program reading it gets the rows soon and in small pieces. On a
// terminal, a pump (see codec/terminal_pump.h) lets the run go on while the
// terminal takes the text. Must be called before anything is written to
// standard output.
void PrepareConsole();

// Ends the run's console: everything written is on its way out, and on a
// terminal, shown. Nothing may be written to standard output afterwards.
void FinishConsole();

#endif  // CODEC_CONSOLE_H_

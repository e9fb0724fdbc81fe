// Console output of the codec's progress rows.
#ifndef CODEC_CONSOLE_H_
#define CODEC_CONSOLE_H_

#include <string_view>

// Makes the progress text written so far visible on a terminal. Sent to a
// file or a pipe, the text stays in the stream's buffer and goes out in
// large writes. On a terminal the stream is flushed when 50 ms have passed
// since the last flush, and when a row's |status| text differs from that of
// the row last flushed, unless such a change went out less than 50 ms ago;
// the rest goes out with the next flush and at the end of the run. The text
// is the same in every case, and so is the final picture.
void FlushProgress(std::string_view status = {});

// Gives standard output a buffer of 64 KB when it is a terminal (still
// flushed at each line end) or a regular file, instead of the 1 KB or 4 KB
// the stream would pick: the progress rows of a run are some megabytes and
// then go out in large writes at the flushes above. Must be called before
// anything is written to standard output.
void PrepareConsole();

#endif  // CODEC_CONSOLE_H_

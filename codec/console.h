// Console output of the codec's progress rows.
#ifndef CODEC_CONSOLE_H_
#define CODEC_CONSOLE_H_

// Makes the progress text written so far visible: flushes standard output
// when it is a terminal. Sent to a file or a pipe, the text stays in the
// stream's buffer and goes out in large writes; it is the same text.
void FlushProgress();

#endif  // CODEC_CONSOLE_H_

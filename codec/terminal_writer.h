// Standard output on a terminal, written by a second thread. A terminal
// takes its time over every byte (a pseudo-terminal moves a few tens of
// megabytes a second), and a decode that repairs many lines writes some
// megabytes of progress rows; written directly, the run would wait for the
// terminal at every flush. Instead standard output becomes a pipe that a
// writer thread empties into the terminal while the run goes on. The bytes
// and their order are the same; the terminal sees them as soon as it can
// take them.
#ifndef CODEC_TERMINAL_WRITER_H_
#define CODEC_TERMINAL_WRITER_H_

// Puts the writer between standard output and the terminal it is; false,
// with nothing changed, when standard output is no terminal or the pipe or
// thread cannot be had (the run then writes to the terminal itself).
bool StartTerminalWriter();

// Hands everything written so far to the terminal and waits until the
// writer has written it; standard output is the terminal again. Does
// nothing when no writer was started.
void FinishTerminalWriter();

#endif  // CODEC_TERMINAL_WRITER_H_

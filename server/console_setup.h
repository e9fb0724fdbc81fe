// kovran's standard output, set up for the run and ended after it: the
// buffer the progress rows (codec/progress.h) go out through and, on a
// terminal, the pump (server/terminal_pump.h) between the run and the
// terminal.
//
//   PrepareConsole();              // first thing in main
//   ...                            // the run writes as usual
//   FinishConsole();               // all of it on its way, on a terminal shown
#ifndef SERVER_CONSOLE_SETUP_H_
#define SERVER_CONSOLE_SETUP_H_

// Gives standard output a buffer of 64 KB when it is a terminal (still
// flushed at each line end), a regular file or another character device
// such as /dev/null, instead of the 1 KB or 4 KB the stream would pick: the
// progress rows of a run are some megabytes and then go out in large writes
// at the flushes of FlushProgress. A pipe keeps the stream's own buffer, so
// that a reader of the pipe gets the text in the stream's usual pieces. On
// a terminal, a pump lets the run go on while the terminal takes the text.
// Must be called before anything is written to standard output.
void PrepareConsole();

// Ends the run's console: everything written is on its way out, and on a
// terminal, shown. Nothing may be written to standard output afterwards.
void FinishConsole();

#endif  // SERVER_CONSOLE_SETUP_H_

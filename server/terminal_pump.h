// A terminal takes text far more slowly than a run makes it: some megabytes
// of progress rows keep a pseudo-terminal busy for longer than the decode
// that writes them. The pump lets the run go on while the terminal catches
// up: standard output becomes a pipe, and a small process of its own, forked
// before the run has opened anything, copies what arrives there to the
// terminal, every byte in order. The pipe's room (64 KB) bounds how far the
// terminal may fall behind; a run that gets ahead of it waits, as it would
// on the terminal itself. A run that is killed leaves the pump to show what
// it had written, as the terminal would have.
//
//   if (StartTerminalPump()) ...   // standard output is a terminal
//   ...                            // write as usual
//   StopTerminalPump();            // all of it on the terminal now
#ifndef SERVER_TERMINAL_PUMP_H_
#define SERVER_TERMINAL_PUMP_H_

// Puts the pipe and the pump between standard output and the terminal it
// is; false (nothing changed) when either cannot be had. Standard output
// then no longer answers isatty: ask before. Call before anything is opened
// or written.
bool StartTerminalPump();

// Flushes standard output and returns once the terminal has taken all of it.
// Standard output is closed then; nothing may be written to it afterwards.
// Does nothing when no pump was started.
void StopTerminalPump();

#endif  // SERVER_TERMINAL_PUMP_H_

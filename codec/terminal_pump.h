// A terminal takes text far more slowly than a run makes it: some megabytes
// of progress rows keep a pseudo-terminal busy for longer than the decode
// that writes them. The pump lets the run go on while the terminal catches
// up: standard output becomes a pipe, and a thread of its own copies what
// arrives there to the terminal, every byte in order. The pipe's room (64 KB)
// bounds how far the terminal may fall behind; a run that gets ahead of it
// waits, as it would on the terminal itself.
//
//   if (StartTerminalPump()) ...   // standard output is a terminal
//   ...                            // write as usual
//   StopTerminalPump();            // all of it on the terminal now
#ifndef CODEC_TERMINAL_PUMP_H_
#define CODEC_TERMINAL_PUMP_H_

// Puts the pipe and its thread between standard output and the terminal it
// is; false (nothing changed) when either cannot be had. Standard output
// then no longer answers isatty: ask before.
bool StartTerminalPump();

// Flushes standard output and returns once the terminal has taken all of it.
// Standard output is closed then; nothing may be written to it afterwards.
// Does nothing when no pump was started.
void StopTerminalPump();

#endif  // CODEC_TERMINAL_PUMP_H_

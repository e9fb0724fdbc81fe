// The plain terminal around the full-screen part of the desk: its size, raw
// key input for the questions asked before the list is shown, and the
// signals that end the program.
#ifndef DESK_TERMINAL_H_
#define DESK_TERMINAL_H_

// Columns and rows of the terminal on standard output; false when standard
// output is not a terminal.
bool TerminalSize(int& columns, int& rows);

// SIGINT, SIGTERM and SIGHUP from now on only set a flag (see StopRequested)
// and interrupt a waiting read, so that the program can put the terminal
// back before it ends.
void CatchStopSignals();
bool StopRequested();
// Holds the stop signals back (they stay pending) while files are changed.
void HoldStopSignals();
// Ends the process by the signal that asked for it, as it would have
// without the handler.
[[noreturn]] void DieOfStopSignal();

// Reads one key from standard input without echo and without waiting for a
// line end: its first byte, or 0 for an extended key (an escape sequence,
// read whole), or -1 when a stop signal came or input ended.
int ReadPlainKey();

#endif  // DESK_TERMINAL_H_

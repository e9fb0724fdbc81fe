/*
 * Chooses how standard output is buffered from what it is connected to.
 */
#include "server/console_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "codec/progress.h"
#include "server/terminal_pump.h"

namespace {

// Static because stdout keeps using it until the program exits.
char g_buffer[64 * 1024];

}  // namespace

void PrepareConsole() {
  struct stat st;
  if (isatty(STDOUT_FILENO) == 1) {
    ProgressOnTerminal();
    StartTerminalPump();
    std::setvbuf(stdout, g_buffer, _IOLBF, sizeof g_buffer);
  } else if (fstat(STDOUT_FILENO, &st) == 0 &&
             (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
    std::setvbuf(stdout, g_buffer, _IOFBF, sizeof g_buffer);
  }
}

void FinishConsole() {
  // Flushed first, so that text still buffered goes out before the pump stops.
  std::fflush(stdout);
  StopTerminalPump();
}

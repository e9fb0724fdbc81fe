#include "codec/console.h"

#include <unistd.h>

#include <cstdio>

void FlushProgress() {
  static const bool kTerminal = isatty(STDOUT_FILENO) == 1;
  if (kTerminal) std::fflush(stdout);
}

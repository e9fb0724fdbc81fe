/*
 * Sets up standard output's buffering once, then pushes progress rows to a terminal at a limited
 * rate, remembering the last flush between calls.
 */
#include "codec/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kQuiet = std::chrono::milliseconds(50);
// Static because the stream goes on using it after PrepareConsole returns.
char g_buffer[64 * 1024];

}  // namespace

void FlushProgress(std::string_view status) {
  static const bool kTerminal = isatty(STDOUT_FILENO) == 1;
  if (!kTerminal) return;
  static Clock::time_point lastFlush;
  static Clock::time_point lastChange;
  static std::string shown;
  const Clock::time_point now = Clock::now();
  const bool changed = !status.empty() && status != shown && now - lastChange >= kQuiet;
  // Leaving |shown| untouched keeps a held-back status pending: with changes at 0 and 20 ms, a
  // call at 50 ms flushes the second.
  if (!changed && now - lastFlush < kQuiet) return;
  std::fflush(stdout);
  lastFlush = now;
  if (!status.empty()) {
    if (changed) lastChange = now;
    shown = status;
  }
}

void PrepareConsole() {
  struct stat st;
  if (isatty(STDOUT_FILENO) == 1) {
    // Progress rows end in \r, so line buffering alone would hold them back until FlushProgress.
    std::setvbuf(stdout, g_buffer, _IOLBF, sizeof g_buffer);
  } else if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
    std::setvbuf(stdout, g_buffer, _IOFBF, sizeof g_buffer);
  }
}

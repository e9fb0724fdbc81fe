// build/kovfeed: the message-directory scanner (feed/scanner.h).
#include <optional>
#include <string>
#include <vector>

#include "common/link_notes.h"
#include "feed/feed_words.h"
#include "feed/scanner.h"

int main(int argc, char** argv) {
  // Tests whether there is a status, not its value, so a word answered with status 0 also ends the
  // program before a scan starts.
  if (std::optional<int> status = RunFeedWord(argc, argv)) return *status;
  const RunClock clock;
  std::vector<std::string> args(argv + 1, argv + argc);
  FeedRun run;
  const int status = RunScan(args, &run);
  LogFeedRun(args, run, status, clock);
  PrintRefusedLinks("kovfeed");
  return status;
}

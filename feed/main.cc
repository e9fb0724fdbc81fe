// build/kovfeed: the message-directory scanner (feed/scanner.h).
#include <string>
#include <vector>

#include "feed/scanner.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return RunScan(args);
}

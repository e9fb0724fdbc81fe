// Operations that are not built yet. Each one names itself on the console and
// ends the run with a failure status, so that no run reports a false success.
// Whoever builds an operation deletes its stub here.
#include "server/pending.h"

#include <cstdio>

Outcome NotBuilt(const char* operation) {
  std::printf("\n%s is not built yet.\n", operation);
  return Outcome::EndRun(kNotBuiltStatus);
}

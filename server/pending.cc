// Operations that are not built yet. Each one names itself on the console and
// ends the run with a failure status, so that no run reports a false success.
// Whoever builds an operation deletes its stub here.
#include "server/pending.h"

#include <cstdio>

#include "server/extractor.h"
#include "server/housekeeping.h"

Outcome NotBuilt(const char* operation) {
  std::printf("\n%s is not built yet.\n", operation);
  return Outcome::EndRun(kNotBuiltStatus);
}

int PromoteMailFile(const ServerConfig& config) {
  return NotBuilt("PromoteMailFile").endStatus;
}

int PurgeWorkDir(const ServerConfig& config, int argc, char** argv) {
  return NotBuilt("PurgeWorkDir").endStatus;
}

Outcome ExtractFromFile(const std::string& path, const ServerConfig& config,
                        MailFiles& mail, std::string& reportText) {
  return NotBuilt("ExtractFromFile");
}

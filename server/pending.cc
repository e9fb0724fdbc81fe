// Operations that are not built yet. Each one names itself on the console and
// ends the run with a failure status, so that no run reports a false success.
// Whoever builds an operation deletes its stub here.
#include <cstdio>
#include <cstdlib>

#include "server/dispatch.h"
#include "server/extractor.h"
#include "server/housekeeping.h"
#include "server/mail.h"
#include "server/request.h"

namespace {

// The exit status of a run that reached an operation that is not built.
constexpr int kNotBuiltStatus = 99;

[[noreturn]] void NotBuilt(const char* operation) {
  std::printf("\n%s is not built yet.\n", operation);
  std::exit(kNotBuiltStatus);
}

}  // namespace

void PromoteMailFile() { NotBuilt("PromoteMailFile"); }

void PurgeWorkDir(int argc, char** argv) { NotBuilt("PurgeWorkDir"); }

ResultCode ExtractFromFile(const std::string& path) { NotBuilt("ExtractFromFile"); }

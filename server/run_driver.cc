#include "server/run_driver.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/result_code.h"
#include "server/dispatch.h"
#include "server/extractor.h"
#include "server/housekeeping.h"
#include "server/mail.h"
#include "server/request.h"
#include "server/server_config.h"

namespace {

constexpr const char* kBanner =
    "\n\nKOVRAN 1.32b - automatic 7PLUS file server, by the kovran authors\n\n";

// The least free memory a run needs before it starts.
constexpr size_t kMinFreeMemory = 32768;

bool EnoughMemory() {
  void* probe = std::malloc(kMinFreeMemory);
  std::free(probe);
  return probe != nullptr;
}

// Makes sure |dir| (ending in a separator) names a directory: creates its
// last level when it is missing, or ends the run with status 30.
void EnsureDirectory(const std::string& dir, const char* making) {
  if (DosIsDirectory(dir)) return;
  std::fputs(making, stdout);
  std::string path = dir.substr(0, dir.size() - 1);
  if (!DosMakeDirectory(path)) {
    std::printf("\nError, unable to create %s\n", path.c_str());
    std::exit(30);
  }
}

// KOVRAN_DEBUG holds a comma-separated list of switches, e.g. "config".
bool DebugSwitch(std::string_view name) {
  const char* env = std::getenv("KOVRAN_DEBUG");
  if (env == nullptr) return false;
  std::string_view list = env;
  while (!list.empty()) {
    size_t comma = list.find(',');
    if (DosNameEqual(list.substr(0, comma), name)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Exit status for a final result: -25 and -27 are passed through as their
// low byte (231, 229); everything else is a normal end.
int ExitStatusFor(ResultCode result) {
  if (result == -25 || result == -27) return result & 0xFF;
  return 0;
}

}  // namespace

int RunServer(int argc, char** argv) {
  g_request = Request();
  g_reportText.clear();
  g_config = ServerConfig();

  std::fputs(kBanner, stdout);
  if (argc < 2) {
    std::fputs("\nMissing parameters.\n", stdout);
    return 30;
  }
  if (!EnoughMemory()) {
    PrintResult(20);
    return 30;
  }
  ReadConfig();
  if (DebugSwitch("config")) std::fputs(DescribeConfig(g_config).c_str(), stderr);

  std::string mode = argv[1];
  if (DosNameEqual(mode, "KOVRANCLOCK")) PromoteMailFile();
  if (DosNameEqual(mode, "DELETIME")) PurgeWorkDir(argc, argv);

  EnsureDirectory(g_config.workDir, "\nMake working directory...\n");
  EnsureDirectory(g_config.convertedDir, "\nMake converted directory...\n");

  if (SelectMailFile() != 0) return 231;
  g_reportText.clear();

  ResultCode result;
  if (DosNameEqual(mode, "INQUIRYFILE")) {
    if (argc < 3) {
      std::fputs("\nMissing parameters.\n", stdout);
      return 30;
    }
    result = ExtractFromFile(argv[2]);
  } else {
    result = ReadRequest(argv[1]);
    if (result == 0) result = DispatchRequest(argv[1]);
  }

  return FinishRequest(result, !g_reportText.empty(), SendErrorReply, SendReport);
}

int FinishRequest(ResultCode result, bool reportPending,
                  ResultCode (*sendErrorReply)(ResultCode), ResultCode (*sendReport)()) {
  if (result > 0 && sendErrorReply(result) != 0) return 231;
  // The mail file failed already: a report would fail the same way.
  if (reportPending && result != -25 && result != -27) result = sendReport();
  return ExitStatusFor(result);
}

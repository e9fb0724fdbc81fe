#include "server/run_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/mail_append.h"
#include "common/mail_files.h"
#include "common/result_code.h"
#include "server/dispatch.h"
#include "server/exit_status.h"
#include "server/extractor.h"
#include "server/housekeeping.h"
#include "server/mail.h"
#include "server/request.h"
#include "server/server_config.h"
#include "server/station_layout.h"
#include "server/sysop_words.h"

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
// last level when it is missing. False, with the message printed, when it
// cannot.
bool EnsureDirectory(const std::string& dir, const char* making) {
  if (DosIsDirectory(dir)) return true;
  std::fputs(making, stdout);
  std::string path = dir.substr(0, dir.size() - 1);
  if (DosMakeDirectory(path)) return true;
  std::printf("\nError, unable to create %s\n", path.c_str());
  return false;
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

// For the debug switch "memory": the peak resident size of this program
// alone, on standard error at exit.
void PrintPeakMemory() {
  std::fflush(stdout);
  auto status = DosFile::Open("/proc/self/status", OpenMode::kRead, FileKind::kBinary);
  if (!status) return;
  char buf[4096];
  size_t n = status->Read(buf, sizeof buf - 1);
  status->Close();
  buf[n] = '\0';
  if (const char* hwm = std::strstr(buf, "VmHWM:")) {
    std::fprintf(stderr, "kovran: peak memory%.*s\n",
                 static_cast<int>(std::strcspn(hwm + 6, "\n")), hwm + 6);
  }
}

// Exit status for a final result: -25 and -27 are passed through as their
// low byte (231, 229); everything else is a normal end.
int ExitStatusFor(ResultCode result) {
  if (result == Unmailed(kMailWriteError)) return kMailWriteErrorStatus;
  if (result == Unmailed(kMailNotOpened)) return kMailNotOpenedStatus;
  return kNormalEndStatus;
}

}  // namespace

int RunServer(int argc, char** argv) {
  if (std::optional<int> status = RunSysopWord(argc, argv)) return *status;
  if (std::optional<std::string> eol = UnknownMailLineEnd()) {
    std::fprintf(stderr, "kovran: KOVRAN_EOL=%s unknown, CR LF used\n", eol->c_str());
  }
  std::fputs(kBanner, stdout);
  if (argc < 2) {
    std::fputs("\nMissing parameters.\n", stdout);
    return kSetUpFailedStatus;
  }
  if (!EnoughMemory()) {
    PrintResult(kNoMemory);
    return kSetUpFailedStatus;
  }
  ServerConfig config;
  // Held until the run ends: a second run waits for this one.
  std::unique_ptr<DosFile> runLock = ReadConfig(&config);
  if (!runLock) return kSetUpFailedStatus;
  if (DebugSwitch("config")) std::fputs(DescribeConfig(config).c_str(), stderr);
  if (DebugSwitch("listings")) DosTraceListings(true);
  if (DebugSwitch("memory")) std::atexit(PrintPeakMemory);

  const std::string mode = argv[1];
  if (DosNameEqual(mode, "KOVRANCLOCK")) return PromoteMailFile(config);
  if (DosNameEqual(mode, "DELETIME")) return PurgeWorkDir(config, argc, argv);

  if (!EnsureDirectory(config.workDir, "\nMake working directory...\n") ||
      !EnsureDirectory(config.convertedDir, "\nMake converted directory...\n")) {
    return kSetUpFailedStatus;
  }

  MailFiles mail(config.mailPath, config.mailLimit);
  if (!mail.Select()) return kMailNotOpenedStatus;
  for (const std::string& note : CaseTwinNotes(config.mailPath))
    std::fprintf(stderr, "kovran: %s\n", note.c_str());

  Request request;
  std::string reportText;
  Outcome outcome;
  if (DosNameEqual(mode, "INQUIRYFILE")) {
    if (argc < 3) {
      std::fputs("\nMissing parameters.\n", stdout);
      return kSetUpFailedStatus;
    }
    outcome = ExtractFromFile(argv[2], config, mail, reportText);
  } else {
    outcome = ReadRequest(argv[1], config, request, reportText);
    if (outcome.accepted())
      outcome = DispatchRequest(argv[1], request, config, mail, reportText);
  }
  if (outcome.endsRun()) return outcome.endStatus;

  return FinishRequest(outcome.result, reportText, request, config, mail);
}

int FinishRequest(ResultCode result, const std::string& reportText, const Request& request,
                  const ServerConfig& config, MailFiles& mail) {
  if (result > 0 && SendErrorReply(result, request, config, mail) != kNoErrors)
    return kMailNotOpenedStatus;
  // The mail file failed already: a report would fail the same way.
  if (!reportText.empty() && !IsMailFailure(result))
    result = SendReport(reportText, request, config, mail);
  return ExitStatusFor(result);
}

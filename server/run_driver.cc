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
#include "common/run_log.h"
#include "server/dispatch.h"
#include "server/exit_status.h"
#include "server/extractor.h"
#include "server/housekeeping.h"
#include "server/mail.h"
#include "server/request.h"
#include "server/run_record.h"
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
bool EnsureDirectory(const std::string& dir, const char* making, RunRecord& record) {
  if (DosIsDirectory(dir)) return true;
  std::fputs(making, stdout);
  std::string path = dir.substr(0, dir.size() - 1);
  if (DosMakeDirectory(path)) return true;
  std::printf("\nError, unable to create %s\n", path.c_str());
  record.Note("unable to create " + path);
  return false;
}

// The words the run's line begins with.
std::string ModeOf(int argc, char** argv) {
  const std::string mode = argv[1];
  for (const char* word : {"KOVRANCLOCK", "DELETIME", "INQUIRYFILE"}) {
    if (!DosNameEqual(mode, word)) continue;
    if (DosNameEqual(mode, "KOVRANCLOCK") || argc < 3) return word;
    return std::string(word) + " " + argv[2];
  }
  return "request";
}

// Why ReadRequest ended the run at once.
std::string IntakeEnd(const Outcome& outcome, const Request& request,
                      const std::string& path) {
  if (outcome.endStatus == kNormalEndStatus) return "a returned error reply, not answered";
  if (request.title.empty())
    return "message file " + path + " cannot be read, or has no send line and title";
  return "the user list of KOVRAN.CFG cannot be read";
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

// The start of every run but the sysop's words: the banner, the arguments,
// the memory, and KOVRAN.CFG read into |config| and held in |runLock|. The
// run's exit status when it ends here.
std::optional<int> StartRun(int argc, char** argv, ServerConfig& config,
                            std::unique_ptr<DosFile>& runLock, RunRecord& record) {
  if (std::optional<std::string> eol = UnknownMailLineEnd()) {
    std::fprintf(stderr, "kovran: KOVRAN_EOL=%s unknown, CR LF used\n", eol->c_str());
  }
  std::fputs(kBanner, stdout);
  if (argc < 2) {
    std::fputs("\nMissing parameters.\n", stdout);
    record.SetMode("no arguments");
    return kSetUpFailedStatus;
  }
  record.SetMode(ModeOf(argc, argv));
  if (!EnoughMemory()) {
    PrintResult(kNoMemory);
    record.Note("not enough memory");
    return kSetUpFailedStatus;
  }
  // Held until the run ends: a second run waits for this one.
  runLock = ReadConfig(&config);
  if (!runLock) {
    record.Note("KOVRAN.CFG could not be read (kovran --check tells why)");
    return kSetUpFailedStatus;
  }
  if (DebugSwitch("config")) std::fputs(DescribeConfig(config).c_str(), stderr);
  if (DebugSwitch("listings")) DosTraceListings(true);
  if (DebugSwitch("reads")) DosTraceDirectoryReads(true);
  if (DebugSwitch("memory")) std::atexit(PrintPeakMemory);
  return std::nullopt;
}

// Answers the run's message: the file that kovfeed collected (INQUIRYFILE)
// or the message file the host handed over, read as a request and carried
// out. Notes in |record| what came of it; an outcome that ends the run
// carries the exit status.
Outcome AnswerMessage(int argc, char** argv, const ServerConfig& config, MailFiles& mail,
                      Request& request, std::string& reportText, RunRecord& record) {
  Outcome outcome;
  // With the log off nothing is gathered: no file is looked at for the
  // log's sake.
  const bool logOn = RunLogOn();
  CodecDone done;
  if (DosNameEqual(argv[1], "INQUIRYFILE")) {
    if (argc < 3) {
      std::fputs("\nMissing parameters.\n", stdout);
      record.Note("no file named");
      return Outcome::EndRun(kSetUpFailedStatus);
    }
    outcome = ExtractFromFile(argv[2], config, mail, reportText, logOn ? &record : nullptr);
  } else {
    outcome = ReadRequest(argv[1], config, request, reportText);
    if (outcome.endsRun()) {
      record.Note(IntakeEnd(outcome, request, argv[1]));
      return outcome;
    }
    record.SetRequest(request);
    if (outcome.accepted()) {
      outcome = DispatchRequest(argv[1], request, config, mail, reportText,
                                logOn ? &done : nullptr);
    }
  }
  for (const std::string& phrase : DonePhrases(done, request)) record.Note(phrase);
  record.Raise(LevelOf(done));
  if (outcome.endStatus == kStagingFailedStatus)
    record.Note("the message could not be staged into " + config.workDir);
  return outcome;
}

// One run of kovran but the sysop's words; |record| gathers what it did.
int Serve(int argc, char** argv, RunRecord& record) {
  ServerConfig config;
  std::unique_ptr<DosFile> runLock;
  if (std::optional<int> status = StartRun(argc, argv, config, runLock, record))
    return *status;
  const std::string mode = argv[1];
  if (DosNameEqual(mode, "KOVRANCLOCK")) return PromoteMailFile(config, &record);
  if (DosNameEqual(mode, "DELETIME")) return PurgeWorkDir(config, argc, argv, &record);

  if (!EnsureDirectory(config.workDir, "\nMake working directory...\n", record) ||
      !EnsureDirectory(config.convertedDir, "\nMake converted directory...\n", record)) {
    return kSetUpFailedStatus;
  }

  MailFiles mail(config.mailPath, config.mailLimit);
  const LockWaitTeller lockWait(mail);
  if (!mail.Select()) {
    record.Note("the mail file could not be selected");
    return kMailNotOpenedStatus;
  }
  // Two spellings of the import file or its lock matter to what is
  // appended. The mail files read their directory once under the lock, at
  // the first append, and tell them from that read; a run that mails
  // nothing says nothing of them.
  mail.WhenCaseTwins([](const std::vector<std::string>& onDisk) {
    std::fprintf(stderr, "kovran: %s\n", CaseTwinNote(onDisk).c_str());
  });

  Request request;
  std::string reportText;
  const Outcome outcome = AnswerMessage(argc, argv, config, mail, request, reportText, record);
  if (outcome.endsRun()) return outcome.endStatus;

  if (outcome.result < 0) record.Note(ResultPhrase(outcome.result, false, reportText));
  return FinishRequest(outcome.result, reportText, request, config, mail, record);
}

}  // namespace

int RunServer(int argc, char** argv) {
  if (std::optional<int> status = RunSysopWord(argc, argv)) return *status;
  RunRecord record;
  const int status = Serve(argc, argv, record);
  record.Write(status);
  return status;
}

int FinishRequest(ResultCode result, const std::string& reportText, const Request& request,
                  const ServerConfig& config, MailFiles& mail, RunRecord& record) {
  if (result > 0) {
    const ResultCode sent = SendErrorReply(result, request, config, mail);
    record.Note(ResultPhrase(result, sent == kNoErrors, reportText));
    if (sent != kNoErrors) return kMailNotOpenedStatus;
  }
  // The mail file failed already: a report would fail the same way.
  if (!reportText.empty() && !IsMailFailure(result)) {
    result = SendReport(reportText, request, config, mail);
    if (std::string phrase = ReportPhrase(config.reportTo, result); !phrase.empty())
      record.Note(phrase);
  }
  return ExitStatusFor(result);
}

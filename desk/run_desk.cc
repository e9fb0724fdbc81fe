#include "desk/run_desk.h"

#include <cstdio>
#include <memory>
#include <string>

#include "common/dos_file.h"
#include "common/run_lock.h"
#include "common/run_log.h"
#include "common/station_config.h"
#include "common/station_names.h"
#include "desk/curses_console.h"
#include "desk/key_loop.h"
#include "desk/list_screen.h"
#include "desk/process.h"
#include "desk/report_index.h"
#include "desk/terminal.h"

namespace {

// The help box reaches down to row 20.
constexpr int kLeastRows = 20;

// The end of every run but the empty-file question: curses ends first, so
// that the text stays on the terminal. An end that is no failure says in
// |what| what the run did.
DeskEnd FatalReport(CursesConsole* con, const std::string& message,
                    std::string what = {}) {
  if (con != nullptr) con->End();
  std::printf("\n%s\n%s\n\n", std::string(kDeskBanner).c_str(), message.c_str());
  std::fflush(stdout);
  if (what.empty()) return {kDeskEndStatus, "stopped: " + OneLine(message), true};
  return {kDeskEndStatus, std::move(what), false};
}

// What processing did, from its end text.
DeskEnd Processed(CursesConsole* con, const std::string& message, int32_t mailed,
                  int32_t count, const ProcessInput& input) {
  if (message.rfind("Done", 0) != 0)
    return FatalReport(con, message, "processing failed: " + OneLine(message));
  std::string what = "processed: " + std::to_string(mailed) + " of " +
                     std::to_string(count) + (count == 1 ? " report" : " reports") +
                     " mailed to " + input.config.mailPath;
  what += message == "Done" ? ", ERRORS.BIG deleted"
                            : ", ERRORS.BIG keeps the reports that came meanwhile";
  return FatalReport(con, message, what);
}

[[noreturn]] void Stop(CursesConsole* con) {
  if (con != nullptr) con->End();
  std::fflush(stdout);
  DieOfStopSignal();
}

// The empty-file question. Deletes ERRORS.BIG on Yes unless a run of kovran
// has added to it since it was read.
DeskEnd AskDeleteEmpty(const std::string& errorPath, int64_t indexedLength) {
  const std::string empty = "ERRORS.BIG holds no whole report: ";
  std::fputs("File ERRORS.BIG seem to be empty... delete? (Y/N) ", stdout);
  std::fflush(stdout);
  for (;;) {
    int key = ReadPlainKey();
    if (key < 0) {
      if (StopRequested()) Stop(nullptr);
      return {kDeskEndStatus, empty + "no answer, kept"};  // no more input: nothing is deleted
    }
    if (key != 'y' && key != 'Y' && key != 'n' && key != 'N') continue;
    std::printf("%c\n\n", key);
    std::fflush(stdout);
    if (key == 'y' || key == 'Y') {
      HoldStopSignals();
      std::unique_ptr<DosFile> runLock = OpenLockedConfig();
      std::optional<int64_t> now = DosFileLength(errorPath);
      if (runLock && now && *now == indexedLength) {
        DosDelete(errorPath);
        return {kEmptyAnsweredStatus, empty + "deleted"};
      }
      std::puts("ERRORS.BIG has changed meanwhile: it is kept.\n");
      return {kEmptyAnsweredStatus, empty + "kept, it has changed meanwhile"};
    }
    return {kEmptyAnsweredStatus, empty + "kept"};
  }
}

// What a run holds, in the order it takes it: the locked KOVRAN.CFG, so
// that no run of kovran appends to ERRORS.BIG while it is indexed, the
// configuration, ERRORS.BIG and its index with the number of reports.
struct DeskRun {
  std::unique_ptr<DosFile> runLock;
  ProcessInput input;
  std::unique_ptr<DosFile> errors;
  std::unique_ptr<ReportIndex> index;
  int32_t count = 0;
};

// Locks and reads KOVRAN.CFG, opens ERRORS.BIG and creates the index.
// nullptr, or the message the run ends with.
const char* OpenReports(DeskRun& run) {
  run.runLock = OpenLockedConfig();
  if (!run.runLock) return "Cannot open KOVRAN.CFG\n";
  int badOption = 0;
  if (ParseMailAndWorkOptions(*run.runLock, run.input.config, &badOption) !=
      ConfigStatus::kOk)
    return "Invalid KOVRAN.CFG file.\n";
  run.input.errorPath = ErrorsBigPath(run.input.config.workDir);
  run.errors = DosFile::Open(run.input.errorPath, OpenMode::kRead, FileKind::kText);
  if (!run.errors) return "File ERRORS.BIG not found, or unable to open.\n";
  run.index = ReportIndex::Create();
  if (!run.index) return "Cannot create index file.\n";
  return nullptr;
}

// Indexes every report of ERRORS.BIG, counting them on the console, and
// lets KOVRAN.CFG go. nullptr, or the message the run ends with.
const char* IndexReports(DeskRun& run) {
  ReportEntry entry;
  for (;;) {
    if (StopRequested()) Stop(nullptr);
    std::fputs("Making index, please wait....", stdout);
    ScanResult scan = ScanNextReport(*run.errors, entry);
    if (scan == ScanResult::kReadError) return "Cannot read ERRORS.BIG\n";
    if (scan == ScanResult::kNoMore) break;
    ++run.count;
    std::printf("%d\r", run.count);
    if (!run.index->Append(entry)) return "Cannot write index file.\n";
    if (run.count == INT32_MAX) break;
  }
  std::fputs("\n\n", stdout);
  std::fflush(stdout);
  std::optional<int64_t> length = run.errors->Length();
  run.errors->Close();
  if (!length) return "Cannot read ERRORS.BIG\n";
  run.input.indexedLength = *length;
  if (!run.index->Flush() || !run.index->Seek(0)) return "Cannot write index file.\n";
  run.runLock.reset();
  return nullptr;
}

// The list of the indexed reports on a screen of |rows| rows, its keys, and
// the processing they end with.
DeskEnd ShowList(DeskRun& run, int rows) {
  std::unique_ptr<CursesConsole> con = CursesConsole::Start(rows);
  if (!con) return FatalReport(nullptr, "Cannot use this terminal.\n");
  Desk desk{*con, *run.index, rows, rows - 5, run.count, 0, {}};
  DrawHeader(desk);
  DrawPage(desk, 0);
  switch (RunKeyLoop(desk)) {
    case LoopEnd::kAbort:
      return FatalReport(con.get(), "Aborted.", "aborted: nothing mailed, ERRORS.BIG kept");
    case LoopEnd::kStop:
      Stop(con.get());
    case LoopEnd::kIndexError:
      return FatalReport(con.get(), "Cannot write index file.\n");
    case LoopEnd::kProcess:
      break;
  }
  // Processing runs to its end: a stop signal waits until then.
  HoldStopSignals();
  int32_t mailed = 0;
  std::string message = ProcessReports(desk, run.input, &mailed);
  return Processed(con.get(), message, mailed, run.count, run.input);
}

}  // namespace

DeskEnd RunDesk() {
  CatchStopSignals();
  int columns = 0, rows = 0;
  if (!TerminalSize(columns, rows) || columns < kScreenColumns || rows < kLeastRows) {
    return FatalReport(nullptr,
                       "kovdesk needs a terminal of at least 80 columns and 20 rows.");
  }
  std::printf("\n%s\nProcess Errors.Big created by Kovran\n\n",
              std::string(kDeskBanner).c_str());
  DeskRun run;
  const char* failure = OpenReports(run);
  if (failure == nullptr) failure = IndexReports(run);
  if (failure != nullptr) return FatalReport(nullptr, failure);
  if (run.count == 0) return AskDeleteEmpty(run.input.errorPath, run.input.indexedLength);
  return ShowList(run, rows);
}

void LogDeskRun(const DeskEnd& end, const RunClock& clock) {
  WriteRunLog("kovdesk", end.failed ? LogLevel::kError : LogLevel::kInfo,
              end.what + "; status " + std::to_string(end.status) + ", " + clock.Elapsed());
}

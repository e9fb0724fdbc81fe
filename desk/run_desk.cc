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

}  // namespace

DeskEnd RunDesk() {
  CatchStopSignals();
  int columns = 0, rows = 0;
  if (!TerminalSize(columns, rows) || columns < kScreenColumns || rows < kLeastRows) {
    return FatalReport(nullptr,
                       "kovdesk needs a terminal of at least 80 columns and 20 rows.");
  }
  const int H = rows;
  std::printf("\n%s\nProcess Errors.Big created by Kovran\n\n",
              std::string(kDeskBanner).c_str());

  // No run of kovran may append to ERRORS.BIG while it is indexed.
  std::unique_ptr<DosFile> runLock = OpenLockedConfig();
  if (!runLock) return FatalReport(nullptr, "Cannot open KOVRAN.CFG\n");
  ProcessInput input;
  int badOption = 0;
  if (ParseMailAndWorkOptions(*runLock, input.config, &badOption) != ConfigStatus::kOk)
    return FatalReport(nullptr, "Invalid KOVRAN.CFG file.\n");
  input.errorPath = ErrorsBigPath(input.config.workDir);
  auto errors = DosFile::Open(input.errorPath, OpenMode::kRead, FileKind::kText);
  if (!errors) {
    return FatalReport(nullptr, "File ERRORS.BIG not found, or unable to open.\n");
  }
  std::unique_ptr<ReportIndex> index = ReportIndex::Create();
  if (!index) return FatalReport(nullptr, "Cannot create index file.\n");

  int32_t count = 0;
  ReportEntry entry;
  for (;;) {
    if (StopRequested()) Stop(nullptr);
    std::fputs("Making index, please wait....", stdout);
    ScanResult scan = ScanNextReport(*errors, entry);
    if (scan == ScanResult::kReadError)
      return FatalReport(nullptr, "Cannot read ERRORS.BIG\n");
    if (scan == ScanResult::kNoMore) break;
    ++count;
    std::printf("%d\r", count);
    if (!index->Append(entry)) return FatalReport(nullptr, "Cannot write index file.\n");
    if (count == INT32_MAX) break;
  }
  std::fputs("\n\n", stdout);
  std::fflush(stdout);
  std::optional<int64_t> length = errors->Length();
  errors->Close();
  if (!length) return FatalReport(nullptr, "Cannot read ERRORS.BIG\n");
  input.indexedLength = *length;
  if (!index->Flush() || !index->Seek(0)) {
    return FatalReport(nullptr, "Cannot write index file.\n");
  }
  runLock.reset();

  if (count == 0) return AskDeleteEmpty(input.errorPath, input.indexedLength);

  std::unique_ptr<CursesConsole> con = CursesConsole::Start(H);
  if (!con) return FatalReport(nullptr, "Cannot use this terminal.\n");
  Desk desk{*con, *index, H, H - 5, count, 0, {}};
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
  std::string message = ProcessReports(desk, input, &mailed);
  return Processed(con.get(), message, mailed, count, input);
}

void LogDeskRun(const DeskEnd& end, const RunClock& clock) {
  WriteRunLog("kovdesk", end.failed ? LogLevel::kError : LogLevel::kInfo,
              end.what + "; status " + std::to_string(end.status) + ", " + clock.Elapsed());
}

// ERRORS.BIG as the server, a damaged disk or a hand edit may leave it: read
// by the desk into its report index, listed on a screen in memory and paged
// through, and processed, every other report marked No.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "common/dos_file.h"
#include "desk/list_screen.h"
#include "desk/memory_console_for_test.h"
#include "desk/process.h"
#include "desk/report_index.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    FuzzStation();
    PutFuzzFile("KOVRAN.CFG", "TEST1\r\ndownload/\r\nmail/MAIL.IN\r\nwork/\r\nconv/\r\n");
    setenv("KOVRAN_LOCK_WAIT", "0", 1);
    return true;
  }();
  (void)ready;
  ClearFuzzStation();
  PutFuzzFile("work/ERRORS.BIG",
              std::string_view(reinterpret_cast<const char*>(data), size));
  auto in = DosFile::Open("work/ERRORS.BIG", OpenMode::kRead, FileKind::kText);
  if (!in) return 0;
  std::unique_ptr<ReportIndex> index = ReportIndex::Create();
  if (!index) return 0;
  ReportEntry entry;
  int32_t n = 0;
  while (ScanNextReport(*in, entry) == ScanResult::kReport) {
    entry.ask = static_cast<int16_t>(n % 2 == 0);
    if (!index->Append(entry)) break;
    ++n;
  }
  ProcessInput input;
  input.indexedLength = in->Length().value_or(0);
  in->Close();
  if (!index->Flush()) return 0;
  MemoryConsole con(25);
  Desk desk{con, *index, 25, 20, n, 0, {}};
  DrawHeader(desk);
  DrawPage(desk, 0);
  for (int i = 0; i < 3; ++i) MoveDown(desk);
  PageDown(desk);
  GoEnd(desk);
  PageUp(desk);
  MoveUp(desk);
  GoHome(desk);
  input.config.mailPath = "mail/MAIL.IN";
  input.config.workDir = "work/";
  input.errorPath = "work/ERRORS.BIG";
  con.SetWindow(1, 2, 80, 5);
  con.GotoXY(1, 2);
  ProcessReports(desk, input);
  return 0;
}

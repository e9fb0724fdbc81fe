// kovdesk: the sysop's full-screen desk over the error reports that kovran
// withheld in ERRORS.BIG. Run it in the directory that holds KOVRAN.CFG.
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <optional>

#include "common/link_notes.h"
#include "desk/desk_words.h"
#include "desk/run_desk.h"

int main(int argc, char** argv) {
  if (std::optional<int> status = RunDeskWord(argc, argv)) return *status;
  // The screen is drawn in UTF-8, whatever the locale says.
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
  const RunClock clock;
  const DeskEnd end = RunDesk();
  LogDeskRun(end, clock);
  PrintRefusedLinks("kovdesk");
  return end.status;
}

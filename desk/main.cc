// kovdesk: the sysop's full-screen desk over the error reports that kovran
// withheld in ERRORS.BIG. Run it in the directory that holds KOVRAN.CFG.
#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "desk/run_desk.h"

int main() {
  // The screen is drawn in UTF-8, whatever the locale says.
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
  return RunDesk();
}

// kovran: the request server, started by the host BBS once per message.
#include "common/link_notes.h"
#include "server/console_setup.h"
#include "server/run_driver.h"

int main(int argc, char** argv) {
  PrepareConsole();
  int status = RunServer(argc, argv);
  FinishConsole();
  PrintRefusedLinks("kovran");
  return status;
}

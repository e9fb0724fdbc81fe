// kovran: the request server, started by the host BBS once per message.
#include <cstdio>

#include "codec/console.h"
#include "server/run_driver.h"

int main(int argc, char** argv) {
  PrepareConsole();
  int status = RunServer(argc, argv);
  std::fflush(stdout);
  return status;
}

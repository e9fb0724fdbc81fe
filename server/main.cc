// kovran: the request server, started by the host BBS once per message.
#include <cstdio>

#include "server/run_driver.h"

int main(int argc, char** argv) {
  int status = RunServer(argc, argv);
  std::fflush(stdout);
  return status;
}

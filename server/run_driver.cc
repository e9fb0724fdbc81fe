#include "server/run_driver.h"

int RunServer(int argc, char** argv) {
  // Filled in with the run driver.
  return 30;
}

// kovran: the request server, started by the host BBS once per message.
#include "server/run_driver.h"

int main(int argc, char** argv) { return RunServer(argc, argv); }

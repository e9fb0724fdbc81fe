// KOVRAN.CFG as a sysop (or a damaged disk) may leave it: parsed as a run
// reads it, then the user rights looked up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/dos_file.h"
#include "fuzz/fuzz_support.h"
#include "server/server_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStation();
  PutFuzzFile("KOVRAN.CFG", std::string_view(reinterpret_cast<const char*>(data), size));
  ServerConfig config;
  std::unique_ptr<DosFile> lock = ReadConfig(&config);
  if (lock) {
    UserRights rights;
    ReadUserRights(config, "SYSOP", &rights);
    ReadUserRights(config, "DL1ABC", &rights);
    DescribeConfig(config);
    lock->Close();
  }
  return 0;
}

// A message handed over by the host, from anyone: read as a request and
// carried out (a file request, a code part staged and decoded, a refusal
// answered) on a station in a temporary directory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/dos_file.h"
#include "common/mail_files.h"
#include "fuzz/fuzz_support.h"
#include "server/dispatch.h"
#include "server/request.h"
#include "server/server_config.h"

namespace {

const ServerConfig& Config() {
  static const ServerConfig config = [] {
    FuzzStation();
    PutFuzzFile("KOVRAN.CFG",
                "TEST1\r\ndownload/\r\nmail/MAIL.IN\r\nwork/\r\nconv/\r\nSYSOP\r\n"
                "20 1 100\r\n1\r\nSYSOP 2\r\nUSER1 1\r\n");
    PutFuzzFile("download/FOO.ZIP", std::string(6000, 'x'));
    PutFuzzFile("download/ONE.TXT", "one line\r\n");
    ServerConfig read;
    std::unique_ptr<DosFile> lock = ReadConfig(&read);
    if (lock) lock->Close();
    return read;
  }();
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ServerConfig& config = Config();
  ClearFuzzStation();
  PutFuzzFile("msg.txt", std::string_view(reinterpret_cast<const char*>(data), size));
  Request request;
  std::string reportText;
  Outcome outcome = ReadRequest("msg.txt", config, request, reportText);
  if (outcome.accepted()) {
    MailFiles mail(config.mailPath, 20480);
    mail.Select();
    DispatchRequest("msg.txt", request, config, mail, reportText);
  }
  return 0;
}

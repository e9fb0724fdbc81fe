// An error report as a remote station may send it, damaged or made up:
// answered with correction files from the original in the download
// directory, as kovran answers a report that reached it as KOVWORK.ERR.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/code_format.h"
#include "codec/encoder.h"
#include "codec/memory_mail_sink_for_test.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/pending_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // download/foo.zip, the original the reports ask about.
  static const bool ready = [] {
    FuzzStation();
    PendingFile pending;
    return MakePendingFile(9000, {3, 90}, &pending);
  }();
  if (!ready) __builtin_trap();
  ClearFuzzStation();
  PutFuzzFile("KOVWORK.ERR", std::string_view(reinterpret_cast<const char*>(data), size));
  MemoryMailSink mail;
  std::string reportText;
  CodecContext ctx = FuzzCodecContext(&mail, &reportText);
  EncodeFile("KOVWORK.ERR", kPartSize, "download/", 0, ctx);
  return 0;
}

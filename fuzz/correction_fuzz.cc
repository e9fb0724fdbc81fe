// Correction files as they may arrive over the air, damaged or made up:
// staged beside the metafile of a partly decoded file and applied to it. The
// input holds up to three files (FOO.COR, foo.c01, foo.c02) separated by
// lines "=====".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/correction_apply.h"
#include "codec/memory_mail_sink_for_test.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/pending_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PendingFile pending;
  static const bool ready = [] {
    FuzzStation();
    std::vector<int> missing;  // all lines but the first
    for (int g = 1; g < 146; ++g) missing.push_back(g);
    return MakePendingFile(9000, missing, &pending);
  }();
  if (!ready) __builtin_trap();
  ClearFuzzStation();
  PutFuzzFile("work/foo.7mf", pending.metafile);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static const char* const kNames[] = {"work/FOO.COR", "work/foo.c01", "work/foo.c02"};
  for (const char* name : kNames) {
    size_t sep = input.find("\n=====\n");
    PutFuzzFile(name, input.substr(0, sep));
    if (sep == std::string_view::npos) break;
    input.remove_prefix(sep + 7);
  }
  MemoryMailSink mail;
  std::string reportText;
  CodecContext ctx = FuzzCodecContext(&mail, &reportText);
  ApplyCorrection("work/FOO.COR", ctx);
  return 0;
}

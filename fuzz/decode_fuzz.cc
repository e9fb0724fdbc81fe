// Code parts as they may arrive over the air, damaged or made up: staged in
// the working directory of a temporary station and decoded, with the
// metafile and error report that a decode with gaps writes. The input holds
// up to four parts separated by lines "=====".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/codec_context.h"
#include "codec/decoder.h"
#include "codec/memory_mail_sink_for_test.h"
#include "codec/tables.h"
#include "common/file_names.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/pending_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (FuzzStation(), true);
  (void)ready;
  ClearFuzzStation();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  int count = 0;
  std::string_view parts[4];
  while (count < 4) {
    size_t sep = input.find("\n=====\n");
    parts[count++] = input.substr(0, sep);
    if (sep == std::string_view::npos) break;
    input.remove_prefix(sep + 7);
  }
  for (int i = 0; i < count; ++i)
    PutFuzzFile("work/" + PartName("foo", i + 1, count), parts[i]);
  MemoryMailSink mail;
  std::string reportText;
  CodecContext ctx = FuzzCodecContext(&mail, &reportText);
  DecodeFile("work/" + PartName("foo", 1, count), ctx);
  return 0;
}

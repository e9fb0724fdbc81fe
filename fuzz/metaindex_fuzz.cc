// A metafile as a damaged disk or another program may leave it in the
// working directory: its index read and listed, then used by a decode that
// brings the last part of its file and by a correction file applied to it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "codec/code_parts_for_test.h"
#include "codec/correction_apply.h"
#include "codec/decoder.h"
#include "codec/memory_mail_sink_for_test.h"
#include "codec/metafile.h"
#include "common/dos_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/pending_file.h"

namespace {

void ReadIndex() {
  auto in = DosFile::Open("work/foo.7mf", OpenMode::kRead, FileKind::kBinary);
  if (!in) return;
  static MetaIndex index;
  index.Clear();
  if (ReadMetaIndex(*in, &index) == 0) {
    MissingRun run;
    int32_t from = 0;
    while (NextMissingRun(index, from, &run)) from = run.end;
    if (index.linesPerPart != 0) (void)MissingLinesList(index);
    (void)MetaIndexBytes(index);
  }
  in->Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PendingFile pending;
  static std::string lastPart;
  static const bool ready = [] {
    FuzzStation();
    if (!MakePendingFile(9000, {3, 90}, &pending)) return false;
    lastPart = EncodeForTest(TestData(9000, 3), "foo", "zip").back().Text();
    return true;
  }();
  if (!ready) __builtin_trap();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  MemoryMailSink mail;
  std::string reportText;
  CodecContext ctx = FuzzCodecContext(&mail, &reportText);

  ClearFuzzStation();
  PutFuzzFile("work/foo.7mf", bytes);
  ReadIndex();
  PutFuzzFile("work/foo.p02", lastPart);
  DecodeFile("work/foo.p02", ctx);

  ClearFuzzStation();
  PutFuzzFile("work/foo.7mf", bytes);
  PutFuzzFile("work/FOO.COR", pending.corrections[0]);
  ApplyCorrection("work/FOO.COR", ctx);
  return 0;
}

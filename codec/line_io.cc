#include "codec/line_io.h"

#include "codec/code_format.h"
#include "common/dos_file.h"
#include "common/result_code.h"
#include "common/text_reader.h"

int ReadTextLine(char* buf, int max, DosFile& in) { return TextReader(in).Read(buf, max); }

int PutByteChecked(uint8_t byte, DosFile& out) {
  if (out.Putc(byte)) return 0;
  return FailedUnmailed(kWriteError);
}

int DecodeCodeLine(DosFile& out, const char* line, int count) {
  uint8_t bytes[kLineBytes];
  UnpackLineData(line, bytes);
  if (count > kLineBytes) count = kLineBytes;
  for (int i = 0; i < count; ++i) {
    if (PutByteChecked(bytes[i], out) != 0) return -1;
  }
  return 0;
}

#include "codec/line_io.h"

#include "codec/code_format.h"
#include "common/dos_file.h"
#include "common/result_code.h"

int ReadTextLine(char* buf, int max, DosFile& in) {
  // A stream that failed is at its end too: a caller reading to the end must
  // not be held in a loop of empty lines by a read error.
  if (in.Eof() || in.Error()) {
    if (max >= 0) buf[0] = '\0';
    return -1;
  }
  int n = 0;
  while (n < max) {
    int c = in.Getc();
    if (c < 0) break;
    if (c == '\r') {
      buf[n++] = '\n';
      int next = in.Getc();
      if (next >= 0 && next != '\n') in.Ungetc(next);
      break;
    }
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return n;
}


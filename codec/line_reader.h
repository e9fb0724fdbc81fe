// A reader of text lines for bulk input: the same lines as ReadTextLine, the
// line ends found by scanning a block instead of one call per character.
#ifndef CODEC_LINE_READER_H_
#define CODEC_LINE_READER_H_

#include <cstddef>
#include <cstdint>

#include "common/dos_file.h"

class LineReader {
 public:
  // Reads from |in|, which must not be read otherwise while this reader is
  // in use. The reader takes whole blocks, so |in|'s position runs ahead of
  // the lines returned.
  explicit LineReader(DosFile& in) : in_(in) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Exactly what ReadTextLine(buf, max, in) would return at this point of
  // the stream: one line of at most |max| characters with a CR, CR LF or LF
  // stored as "\n", NUL-terminated; -1 once the stream's end (or a read
  // error) was met by an earlier call.
  int Read(char* buf, int max);

 private:
  bool Refill();

  DosFile& in_;
  bool ended_ = false;  // the stream's end or an error was met
  const uint8_t* pos_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint8_t block_[kStreamBuffer];
};

#endif  // CODEC_LINE_READER_H_

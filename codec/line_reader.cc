#include "codec/line_reader.h"

#include <cstring>

bool LineReader::Refill() {
  size_t got = in_.Read(block_, sizeof block_);
  pos_ = block_;
  end_ = block_ + got;
  return got > 0;
}

int LineReader::Read(char* buf, int max) {
  if (ended_) {
    if (max >= 0) buf[0] = '\0';
    return -1;
  }
  int n = 0;
  while (n < max) {
    if (pos_ == end_ && !Refill()) {
      ended_ = true;
      break;
    }
    const size_t room = static_cast<size_t>(max - n);
    const size_t avail = static_cast<size_t>(end_ - pos_);
    const uint8_t* stop = pos_ + (avail < room ? avail : room);
    // The first line end within reach: a LF, or a CR before it.
    const size_t span = static_cast<size_t>(stop - pos_);
    const void* lf = std::memchr(pos_, '\n', span);
    const uint8_t* p = lf ? static_cast<const uint8_t*>(lf) : stop;
    if (const void* cr = std::memchr(pos_, '\r', static_cast<size_t>(p - pos_)))
      p = static_cast<const uint8_t*>(cr);
    std::memcpy(buf + n, pos_, static_cast<size_t>(p - pos_));
    n += static_cast<int>(p - pos_);
    pos_ = p;
    if (p == stop) continue;  // more of the line in the next block, or full
    const uint8_t c = *pos_++;
    buf[n++] = '\n';
    if (c == '\r') {
      if (pos_ == end_ && !Refill()) {
        ended_ = true;
      } else if (*pos_ == '\n') {
        ++pos_;
      }
    }
    break;
  }
  buf[n] = '\0';
  return n;
}

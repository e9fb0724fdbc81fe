#include "codec/line_reader.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Copies the bytes of [p, stop) to |to| up to the first CR or LF and returns
// where that is (|stop| when there is none). Where the processor can, 16
// bytes at a time, each piece looked at and stored in one go, at the offsets
// at which the decoder then loads the line (0, 16, 32, 48): a load that spans
// two stores of a plain copy cannot take its bytes from them and waits until
// they reach the cache. A piece may store bytes past the line end; |room|
// bytes may be written at |to|, and |limit| ends the readable memory at |p|.
const uint8_t* CopyToLineEnd(char* to, size_t room, const uint8_t* p, const uint8_t* stop,
                             const uint8_t* limit) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  // The pieces that reach |stop| and that both the input and |to| have
  // room for, counted once.
  size_t pieces = (static_cast<size_t>(stop - p) + 15) / 16;
  pieces = std::min({pieces, static_cast<size_t>(limit - p) / 16, room / 16});
  for (; pieces != 0; --pieces, p += 16, to += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x);
    const int ends =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, lf)));
    if (ends != 0) {
      const uint8_t* end = p + __builtin_ctz(static_cast<unsigned>(ends));
      return end < stop ? end : stop;
    }
  }
  if (p >= stop) return stop;
#else
  (void)room;
  (void)limit;
#endif
  for (; p < stop && *p != '\r' && *p != '\n'; ++p) *to++ = static_cast<char>(*p);
  return p;
}

}  // namespace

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
    // The line up to the first line end within reach; the line, its end and
    // the NUL take at most max + 1 bytes of |buf|.
    const uint8_t* p = CopyToLineEnd(buf + n, static_cast<size_t>(max - n) + 1, pos_, stop,
                                     block_ + sizeof block_);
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

#include "codec/line_reader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The first CR or LF in [p, stop), or |stop|; 16 bytes at a time where the
// processor can. |limit|, at or past |stop|, is the end of readable memory.
const uint8_t* FindLineEnd(const uint8_t* p, const uint8_t* stop, const uint8_t* limit) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; p < stop && limit - p >= 16; p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int ends =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, lf)));
    if (ends != 0) {
      const uint8_t* end = p + __builtin_ctz(static_cast<unsigned>(ends));
      return end < stop ? end : stop;
    }
  }
  if (p >= stop) return stop;
#else
  (void)limit;
#endif
  for (; p < stop; ++p) {
    if (*p == '\r' || *p == '\n') return p;
  }
  return stop;
}

// Copies the |n| bytes at |from| to |to|. Where the room allows, in whole
// 16-byte pieces at the offsets at which the decoder then loads the line
// (0, 16, 32, 48): a load that spans two stores of a plain copy cannot take
// its bytes from them and waits until they reach the cache. |room| bytes may
// be written at |to|, |limit| ends the readable memory at |from|.
void CopyLine(char* to, const uint8_t* from, size_t n, size_t room,
              const uint8_t* limit) {
#if defined(__SSE2__)
  const size_t whole = (n + 15) & ~size_t{15};
  if (whole <= room && whole <= static_cast<size_t>(limit - from)) {
    for (size_t i = 0; i < n; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    }
    return;
  }
#else
  (void)room;
  (void)limit;
#endif
  std::memcpy(to, from, n);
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
    // The first line end within reach.
    const uint8_t* p = FindLineEnd(pos_, stop, block_ + sizeof block_);
    // The line, its end and the NUL take at most max + 1 bytes of |buf|.
    CopyLine(buf + n, pos_, static_cast<size_t>(p - pos_),
             static_cast<size_t>(max - n) + 1, block_ + sizeof block_);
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

#include "common/byte_scan.h"

#include <algorithm>
#include <cstring>

char* CopyWithCrLf(char* out, const char* in, size_t n) {
  const char* end = in + n;
#if defined(KOV_VECTOR_SCANS)
  // Sixteen bytes at a time: each block is stored whole, and where it holds
  // a line feed the copy goes on from there with CR LF. A store never passes
  // the end of the copy: what is left of the copy is at least as long as
  // what is left of the input.
  const __m128i lf = _mm_set1_epi8('\n');
  while (end - in >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    const int feeds = _mm_movemask_epi8(_mm_cmpeq_epi8(block, lf));
    if (feeds == 0) {
      in += 16;
      out += 16;
      continue;
    }
    const int at = __builtin_ctz(static_cast<unsigned>(feeds));
    out += at;
    *out++ = '\r';
    *out++ = '\n';
    in += at + 1;
  }
#endif
  // The runs between line feeds are copied whole.
  while (in < end) {
    const auto* nl = static_cast<const char*>(std::memchr(in, '\n', size_t(end - in)));
    const size_t run = size_t((nl != nullptr ? nl : end) - in);
    std::memcpy(out, in, run);
    out += run;
    in += run;
    if (nl == nullptr) break;
    *out++ = '\r';
    *out++ = '\n';
    ++in;
  }
  return out;
}

bool HasControlBytes(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
#if defined(KOV_VECTOR_SCANS)
  // 64 bytes to a round.
  const __m128i lowest = _mm_set1_epi8(0x1F);
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i one = _mm_set1_epi8(1);
  const __m128i del = _mm_set1_epi8(0x7F);
  // All ones in each byte that is a control byte.
  auto control = [&](const char* at) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(x, lowest), x);
    const __m128i t = _mm_sub_epi8(x, tab);  // TAB and LF become 0 and 1
    const __m128i allowed = _mm_cmpeq_epi8(_mm_min_epu8(t, one), t);
    return _mm_or_si128(_mm_andnot_si128(allowed, below), _mm_cmpeq_epi8(x, del));
  };
  for (; end - p >= 64; p += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(control(p), control(p + 16)),
                                     _mm_or_si128(control(p + 32), control(p + 48)));
    if (_mm_movemask_epi8(any) != 0) return true;
  }
  for (; end - p >= 16; p += 16) {
    if (_mm_movemask_epi8(control(p)) != 0) return true;
  }
#endif
  return std::any_of(p, end, IsControlByte);
}

// The byte scans of the fast paths: where a line ends, a copy that writes
// each line feed as CR LF, and the look for control bytes in mail text.
// Each has a vector form for x86-64 (SSE2, which every such processor has)
// and a portable form with the same results; a build with the CMake option
// KOV_PORTABLE compiles the portable forms only, so that the tests can hold
// them to the same bytes (CI runs every test once on such a build).
#ifndef COMMON_BYTE_SCAN_H_
#define COMMON_BYTE_SCAN_H_

#include <cstddef>
#include <string_view>

#if defined(__SSE2__) && !defined(KOV_PORTABLE)
#define KOV_VECTOR_SCANS 1
#include <emmintrin.h>
#endif

// The index of the first CR or LF among the |n| bytes at |data|; |n| when
// there is none. Reads nothing outside them. Inline: it runs once per line
// of every bulk reader.
[[gnu::always_inline]] inline size_t FindLineEnd(const char* data, size_t n) {
  size_t i = 0;
#if defined(KOV_VECTOR_SCANS)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  auto load = [&](size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
  };
  // 64 bytes to a round, as a code line holds 69 characters before its end,
  // looking only for bytes 0x08..0x0F (x | 7 == 0x0F), among which CR and LF
  // are: one compare a block. A round that has one goes on block by block.
  const __m128i seven = _mm_set1_epi8(7);
  const __m128i fifteen = _mm_set1_epi8(15);
  auto near = [&](size_t at) { return _mm_cmpeq_epi8(_mm_or_si128(load(at), seven), fifteen); };
  for (; i + 64 <= n; i += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(near(i), near(i + 16)),
                                     _mm_or_si128(near(i + 32), near(i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i x = load(i);
    const int mask =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, lf)));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i) {
    if (data[i] == '\r' || data[i] == '\n') return i;
  }
  return n;
}

// Copies the |n| bytes at |in| to |out| with each LF written as CR LF and
// returns the end of the copy. |out| must have room for the copy (n bytes
// and one more for each LF) and must not overlap |in|.
char* CopyWithCrLf(char* out, const char* in, size_t n);

// A control byte: one below 0x20 other than TAB and LF, or 0x7F.
inline bool IsControlByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b < 0x20 && b != '\t' && b != '\n') || b == 0x7F;
}

// Whether |text| holds a control byte.
bool HasControlBytes(std::string_view text);

#endif  // COMMON_BYTE_SCAN_H_

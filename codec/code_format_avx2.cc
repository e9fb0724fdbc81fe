#include "codec/code_format_avx2.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#include <cstring>

// The alphabet is the characters 0x21..0xFC without 0x2A, 0x7F, 0x91 and
// 0x93, in order. So the value of a character is its distance from 0x21 less
// one for each left-out character below it, and the character of a value is
// 0x21 plus the value plus one for each left-out character at or below it:
// both are a few compares of all 32 bytes at once instead of a table
// lookup per byte. The left-out characters lie at distances 9, 94, 112 and
// 114 from 0x21, which are the values 9, 93, 110 and 111 from there on.

#define KOV_AVX2 __attribute__((target("avx2")))

namespace {

KOV_AVX2 inline __m256i Bytes(int c) { return _mm256_set1_epi8(static_cast<char>(c)); }

// All bits set in each byte of |x| that is at least |k| (unsigned).
KOV_AVX2 inline __m256i AtLeast(__m256i x, int k) {
  return _mm256_cmpeq_epi8(_mm256_max_epu8(x, Bytes(k)), x);
}

// Reverses the bytes of each 32-bit lane: the groups are big-endian words.
KOV_AVX2 inline __m256i SwapWords(__m256i x) {
  const __m256i order =
      _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0,
                       7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  return _mm256_shuffle_epi8(x, order);
}

// The quotient by 46656 (216 squared) of each 32-bit lane below 2^31: the
// product with 2^47 / 46656, rounded up, has the quotient in bits 47 and up.
KOV_AVX2 inline __m256i DivideBy46656(__m256i v) {
  const __m256i m = _mm256_set1_epi64x(3016492806);
  __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(v, m), 47);
  __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), m), 47);
  return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// The two base-216 digits of each 32-bit lane below 46656: the low digit in
// |low|, the high one returned. x * 77673 >> 24 is x / 216 for every such x.
KOV_AVX2 inline __m256i SplitPair(__m256i x, __m256i* low) {
  __m256i q = _mm256_srli_epi32(_mm256_mullo_epi32(x, _mm256_set1_epi32(77673)), 24);
  __m256i q216 = _mm256_sub_epi32(
      _mm256_slli_epi32(q, 8),
      _mm256_add_epi32(_mm256_slli_epi32(q, 5), _mm256_slli_epi32(q, 3)));
  *low = _mm256_sub_epi32(x, q216);
  return q;
}

// 31 bytes (and a 32nd that is ignored) to the 32 characters of a group.
KOV_AVX2 inline __m256i PackGroup(const uint8_t* in) {
  __m256i w = SwapWords(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
  w = _mm256_and_si256(w, _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, -1, -256));
  // Value k is bits k+1.. of words k-1 and k taken together.
  __m256i prev =
      _mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
  __m256i high =
      _mm256_sllv_epi32(prev, _mm256_setr_epi32(32, 30, 29, 28, 27, 26, 25, 24));
  __m256i low = _mm256_srlv_epi32(w, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8));
  __m256i v = _mm256_and_si256(_mm256_or_si256(high, low), _mm256_set1_epi32(0x7FFFFFFF));

  __m256i top = DivideBy46656(v);
  __m256i bottom = _mm256_sub_epi32(v, _mm256_mullo_epi32(top, _mm256_set1_epi32(46656)));
  __m256i d0, d2;
  __m256i d1 = SplitPair(bottom, &d0);
  __m256i d3 = SplitPair(top, &d2);
  __m256i digits = _mm256_or_si256(
      _mm256_or_si256(d0, _mm256_slli_epi32(d1, 8)),
      _mm256_or_si256(_mm256_slli_epi32(d2, 16), _mm256_slli_epi32(d3, 24)));
  // Each compare is all ones, that is minus one, where it holds.
  __m256i c = _mm256_add_epi8(digits, Bytes(0x21));
  c = _mm256_sub_epi8(c, AtLeast(digits, 9));
  c = _mm256_sub_epi8(c, AtLeast(digits, 93));
  c = _mm256_sub_epi8(c, AtLeast(digits, 110));
  return _mm256_sub_epi8(c, AtLeast(digits, 111));
}

// The 32 characters of a group to its 31 bytes in the first 31 bytes of
// the result; false when a character lies outside the alphabet.
KOV_AVX2 inline bool UnpackGroup(const uint8_t* chars, __m256i* out) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chars));
  const __m256i t = _mm256_sub_epi8(x, Bytes(0x21));
  __m256i outside = AtLeast(t, 0xDC);
  outside = _mm256_or_si256(outside, _mm256_cmpeq_epi8(t, Bytes(9)));
  outside = _mm256_or_si256(outside, _mm256_cmpeq_epi8(t, Bytes(94)));
  outside = _mm256_or_si256(outside, _mm256_cmpeq_epi8(t, Bytes(112)));
  outside = _mm256_or_si256(outside, _mm256_cmpeq_epi8(t, Bytes(114)));
  if (!_mm256_testz_si256(outside, outside)) return false;
  __m256i v8 = _mm256_add_epi8(t, AtLeast(t, 10));
  v8 = _mm256_add_epi8(v8, AtLeast(t, 95));
  v8 = _mm256_add_epi8(v8, AtLeast(t, 113));
  v8 = _mm256_add_epi8(v8, AtLeast(t, 115));
  // Four digits, the least significant first, to one value per lane.
  const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
  __m256i pairs = _mm256_add_epi16(
      _mm256_and_si256(v8, lowBytes),
      _mm256_mullo_epi16(_mm256_srli_epi16(v8, 8), _mm256_set1_epi16(216)));
  __m256i v = _mm256_add_epi32(
      _mm256_and_si256(pairs, _mm256_set1_epi32(0xFFFF)),
      _mm256_mullo_epi32(_mm256_srli_epi32(pairs, 16), _mm256_set1_epi32(46656)));
  v = _mm256_and_si256(v, _mm256_set1_epi32(0x7FFFFFFF));
  // Word j is the low 31-j bits of value j above the high j+1 bits of value
  // j+1; the last word holds value 7's 24 bits and a zero byte.
  __m256i next =
      _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7));
  __m256i words = _mm256_or_si256(
      _mm256_sllv_epi32(v, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8)),
      _mm256_srlv_epi32(next, _mm256_setr_epi32(30, 29, 28, 27, 26, 25, 24, 32)));
  *out = SwapWords(words);
  return true;
}

}  // namespace

bool CodeFormatHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();  // may run before the library's own start-up code
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

KOV_AVX2 void PackLineDataAvx2(const uint8_t* bytes, char* out) {
  // The second group's 32-byte load would reach past the 62 bytes.
  alignas(32) uint8_t in[64];
  std::memcpy(in, bytes, 62);
  in[62] = in[63] = 0;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), PackGroup(in));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), PackGroup(in + 31));
}

KOV_AVX2 bool UnpackLineDataAvx2(const char* line, uint8_t* bytes) {
  const auto* u = reinterpret_cast<const uint8_t*>(line);
  __m256i first, second;
  if (!UnpackGroup(u, &first) || !UnpackGroup(u + 32, &second)) return false;
  alignas(32) uint8_t out[64];
  _mm256_store_si256(reinterpret_cast<__m256i*>(out), first);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out + 32), second);
  std::memcpy(bytes, out, 31);
  std::memcpy(bytes + 31, out + 32, 31);
  return true;
}

#else  // not x86-64: the portable forms do all the work

bool CodeFormatHasAvx2() { return false; }
void PackLineDataAvx2(const uint8_t*, char*) {}
bool UnpackLineDataAvx2(const char*, uint8_t*) { return false; }

#endif

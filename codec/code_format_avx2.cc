#include "codec/code_format_avx2.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(KOV_PORTABLE)

#include <immintrin.h>

#include <cstdlib>

#include <cstring>

#include "codec/cpu_features.h"

// The alphabet is the characters 0x21..0xFC without 0x2A, 0x7F, 0x91 and
// 0x93, in order. So the value of a character is its distance from 0x21 less
// one for each left-out character below it: a few compares of all 32 bytes
// at once instead of a table lookup per byte. The left-out characters lie at
// distances 9, 94, 112 and 114 from 0x21.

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

// x * 46656 for each 32-bit lane x below 2^16, from two 16-bit products:
// the low halves of the lanes and the high halves of their products.
KOV_AVX2 inline __m256i Times46656(__m256i x) {
  const __m256i k = _mm256_set1_epi32(46656);
  return _mm256_or_si256(_mm256_mullo_epi16(x, k),
                         _mm256_slli_epi32(_mm256_mulhi_epu16(x, k), 16));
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
  __m256i v = _mm256_add_epi32(_mm256_and_si256(pairs, _mm256_set1_epi32(0xFFFF)),
                               Times46656(_mm256_srli_epi32(pairs, 16)));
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

// |x| in a form the compiler cannot see into: a constant so kept stays one
// operand of the instruction written, where the compiler would otherwise put
// a longer sequence of its own (shifts for a multiplication, two
// instructions for a compare).
KOV_AVX2 inline __m256i Opaque(__m256i x) {
  asm("" : "+x"(x));
  return x;
}

// What the packing of every group uses, made once for a run of lines.
struct PackConstants {
  __m256i order, before, leftShifts, rightShifts, low31, by46656, times46656;
  __m256i by216, times216, top, first, at9, at93, at110, at111;
};

KOV_AVX2 inline PackConstants MakePackConstants() {
  PackConstants c;
  // Big-endian words 0..3 from the low half of the loaded bytes, 4..6 and
  // the last three bytes (above a zero byte) from the high half, which
  // starts one byte early.
  c.order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 4, 3,
                             2, 1, 8, 7, 6, 5, 12, 11, 10, 9, -128, 15, 14, 13);
  c.before = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
  c.leftShifts = _mm256_setr_epi32(32, 30, 29, 28, 27, 26, 25, 24);
  c.rightShifts = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8);
  c.low31 = _mm256_set1_epi32(0x7FFFFFFF);
  c.by46656 = _mm256_set1_epi32(static_cast<int>(3016492806u));
  c.times46656 = Opaque(_mm256_set1_epi32(46656));
  c.by216 = _mm256_set1_epi16(19419);
  c.times216 = Opaque(_mm256_set1_epi16(216));
  c.top = Bytes(0x80);
  c.first = Bytes(0x21);
  // A digit d is at least t where d less 128 is above t - 1 less 128.
  c.at9 = Opaque(Bytes(8 ^ 0x80));
  c.at93 = Opaque(Bytes(92 ^ 0x80));
  c.at110 = Opaque(Bytes(109 ^ 0x80));
  c.at111 = Opaque(Bytes(110 ^ 0x80));
  return c;
}

// Each 16-bit lane x < 46656 of |x| as its two base-216 digits, the low
// one in the low byte: x / 216 is (x / 8) * 19419 / 2^19, exact below 46656.
KOV_AVX2 inline __m256i DigitPairs(__m256i x, const PackConstants& c) {
  const __m256i high =
      _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_srli_epi16(x, 3), c.by216), 3);
  const __m256i low = _mm256_sub_epi16(x, _mm256_mullo_epi16(high, c.times216));
  return _mm256_or_si256(low, _mm256_slli_epi16(high, 8));
}

// The symbol of each digit d < 216 of |d|: 0x21 + d, one more for each
// left-out character at or below it. The compares are signed ones of the
// digits less 128, which order them as unsigned ones would.
KOV_AVX2 inline __m256i Symbols(__m256i d, const PackConstants& c) {
  const __m256i s = _mm256_xor_si256(d, c.top);
  __m256i out = _mm256_add_epi8(d, c.first);
  out = _mm256_sub_epi8(out, _mm256_cmpgt_epi8(s, c.at9));
  out = _mm256_sub_epi8(out, _mm256_cmpgt_epi8(s, c.at93));
  out = _mm256_sub_epi8(out, _mm256_cmpgt_epi8(s, c.at110));
  return _mm256_sub_epi8(out, _mm256_cmpgt_epi8(s, c.at111));
}

// The 31 bytes at |bytes| to the 32 characters at |out|. The bytes are
// loaded as 0..15 and 15..30, so that nothing past the group is read.
KOV_AVX2 inline void PackGroup(const uint8_t* bytes, char* out, const PackConstants& c) {
  const __m256i x = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(bytes + 15),
                                        reinterpret_cast<const __m128i*>(bytes));
  const __m256i words = _mm256_shuffle_epi8(x, c.order);
  // Value k is the low k bits of word k-1 above the high 31-k bits of word k.
  const __m256i before = _mm256_permutevar8x32_epi32(words, c.before);
  __m256i v = _mm256_or_si256(_mm256_sllv_epi32(before, c.leftShifts),
                              _mm256_srlv_epi32(words, c.rightShifts));
  v = _mm256_and_si256(v, c.low31);
  // v / 46656 is v * 3016492806 / 2^47, exact below 2^31; the products of
  // the even and the odd lanes are taken apart.
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(v, c.by46656), 47);
  const __m256i odd =
      _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), c.by46656), 15);
  const __m256i high = _mm256_blend_epi32(even, odd, 0xAA);
  const __m256i low = _mm256_sub_epi32(v, _mm256_mullo_epi32(high, c.times46656));
  // Both below 46656: two digits each, the low pair first.
  const __m256i digits = DigitPairs(_mm256_or_si256(low, _mm256_slli_epi32(high, 16)), c);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Symbols(digits, c));
}

}  // namespace

KOV_AVX2 void PackLinesAvx2(const uint8_t* bytes, size_t count, char* out,
                            size_t stride) {
  const PackConstants c = MakePackConstants();
  for (size_t i = 0; i < count; ++i, bytes += 62, out += stride) {
    PackGroup(bytes, out, c);
    PackGroup(bytes + 31, out + 32, c);
  }
}

bool CodeFormatHasAvx2() {
  static const bool has = [] {
    if (std::getenv("KOVRAN_PORTABLE") != nullptr) return false;  // for tests
    return CpuHasAvx2();
  }();
  return has;
}

KOV_AVX2 bool DecodeCodeLineAvx2(const char* line, uint8_t* bytes) {
  const auto* u = reinterpret_cast<const uint8_t*>(line);
  __m256i first, second;
  if (!UnpackGroup(u, &first) || !UnpackGroup(u + 32, &second)) return false;
  // Bytes 0..30 from the first group (its 32nd byte is overwritten next),
  // 31..46 and 46..61 from the second, all stored straight into |bytes|.
  const __m128i low = _mm256_castsi256_si128(second);
  const __m128i high = _mm256_extracti128_si256(second, 1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 31), low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 46),
                   _mm_alignr_epi8(high, low, 15));
  return true;
}

#else  // not x86-64, or a portable build: the portable forms do all the work

bool CodeFormatHasAvx2() { return false; }
bool DecodeCodeLineAvx2(const char*, uint8_t*) { return false; }
void PackLinesAvx2(const uint8_t*, size_t, char*, size_t) {}

#endif

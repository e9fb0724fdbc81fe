#include "codec/code_format_avx2.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(KOV_PORTABLE)

#include <immintrin.h>

#include <cstdlib>

#include <cstring>

#include "codec/cpu_features.h"

// The alphabet is the characters 0x21..0xFC without 0x2A, 0x7F, 0x91 and
// 0x93, in order. So the value of a character is its distance from 0x21 less
// one for each left-out character below it: a few compares of all 32 bytes
// at once instead of a table lookup per byte.

#define KOV_AVX2 __attribute__((target("avx2")))

namespace {

KOV_AVX2 inline __m256i Bytes(int c) { return _mm256_set1_epi8(static_cast<char>(c)); }

// |x| in a form the compiler cannot see into: a constant so kept stays one
// operand of the instruction written, where the compiler would otherwise put
// a longer sequence of its own (shifts for a multiplication, two
// instructions for a compare).
KOV_AVX2 inline __m256i Opaque(__m256i x) {
  asm("" : "+x"(x));
  return x;
}

// The constants of the unpacking, 32 bytes each, read from memory by the
// instructions that use them (a register each would take the compiler
// longer sequences to fill for a single line).
struct alignas(32) Row32 {
  uint8_t b[32];
};

constexpr Row32 EachByte(uint8_t v) {
  Row32 r{};
  for (uint8_t& x : r.b) x = v;
  return r;
}
constexpr Row32 EachWord(uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4,
                         uint32_t v5, uint32_t v6, uint32_t v7) {
  const uint32_t v[8] = {v0, v1, v2, v3, v4, v5, v6, v7};
  Row32 r{};
  for (int i = 0; i < 32; ++i) r.b[i] = static_cast<uint8_t>(v[i / 4] >> (8 * (i % 4)));
  return r;
}
constexpr Row32 EachWord(uint32_t v) { return EachWord(v, v, v, v, v, v, v, v); }
// A 16-byte table in both halves, as byte shuffles look up in each half.
constexpr Row32 BothHalves(const uint8_t (&t)[16]) {
  Row32 r{};
  for (int i = 0; i < 32; ++i) r.b[i] = t[i % 16];
  return r;
}

enum UnpackConstant {
  kNibble, kRowBits, kColumnBits, kTop, kFirst, kAfter2A, kAfter7F, kAfter91, kAfter93,
  kForty, kTimes18880, kLow31, kNext, kLeftShifts, kRightShifts, kOrder, kUnpackConstants
};

// Whether a character lies outside the alphabet is looked up by its row
// (high four bits) and its column (low four): each row with characters
// outside has a bit of its own, and a column's entry holds the bits of the
// rows in which it is outside. Rows 0 and 1 are outside whole; row 2 at
// columns 0 and A; row 7 at F; row 9 at 1 and 3; row F at D, E and F.
constexpr uint8_t kRows[16] = {1, 1, 2, 0, 0, 0, 0, 4, 0, 8, 0, 0, 0, 0, 0, 16};
constexpr uint8_t kColumns[16] = {3, 9, 1, 9, 1, 1, 1, 1, 1, 1, 3, 1, 1, 17, 17, 21};
// Reverses the bytes of each 32-bit lane: the groups are big-endian words.
constexpr uint8_t kSwap[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};

constexpr Row32 kUnpack[kUnpackConstants] = {
    EachByte(0x0F),
    BothHalves(kRows),
    BothHalves(kColumns),
    EachByte(0x80),
    EachByte(0x21),
    // A signed compare of c ^ 0x80 with k ^ 0x80 is an unsigned one of c and k.
    EachByte(0x2A ^ 0x80),
    EachByte(0x7F ^ 0x80),
    EachByte(0x91 ^ 0x80),
    EachByte(0x93 ^ 0x80),
    EachWord(40u << 8 | 40u << 24),
    EachWord(18880),
    EachWord(0x7FFFFFFF),
    EachWord(1, 2, 3, 4, 5, 6, 7, 7),
    EachWord(1, 2, 3, 4, 5, 6, 7, 8),
    EachWord(30, 29, 28, 27, 26, 25, 24, 32),
    BothHalves(kSwap),
};

// The table at an address the compiler does not know the contents of, so
// that it reads each constant where it is used.
inline const __m256i* UnpackTable() {
  const Row32* t = kUnpack;
  asm("" : "+r"(t));
  return reinterpret_cast<const __m256i*>(t);
}

// The 32 characters of a group to its 31 bytes in the first 31 bytes of
// the result; false when a character lies outside the alphabet.
KOV_AVX2 inline bool UnpackGroup(const uint8_t* chars, __m256i* out, const __m256i* c) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chars));
  const __m256i row = _mm256_shuffle_epi8(
      c[kRowBits], _mm256_and_si256(_mm256_srli_epi16(x, 4), c[kNibble]));
  const __m256i column =
      _mm256_shuffle_epi8(c[kColumnBits], _mm256_and_si256(x, c[kNibble]));
  if (!_mm256_testz_si256(row, column)) return false;
  // The digits: x - 0x21, less one past each left-out character. The
  // compares are signed ones of the characters less 128, which order them
  // as unsigned ones would; each true one adds -1.
  const __m256i s = _mm256_xor_si256(x, c[kTop]);
  __m256i digits = _mm256_sub_epi8(x, c[kFirst]);
  digits = _mm256_add_epi8(digits, _mm256_cmpgt_epi8(s, c[kAfter2A]));
  digits = _mm256_add_epi8(digits, _mm256_cmpgt_epi8(s, c[kAfter7F]));
  digits = _mm256_add_epi8(digits, _mm256_cmpgt_epi8(s, c[kAfter91]));
  digits = _mm256_add_epi8(digits, _mm256_cmpgt_epi8(s, c[kAfter93]));
  // Four digits, the least significant first, to one value per lane: a
  // 16-bit lane low + 256 high less 40 high is low + 216 high, and a 32-bit
  // lane of two such pairs less 18880 times the high one is low + 46656
  // high (modulo 2^32, as the portable form computes it).
  const __m256i pairs =
      _mm256_sub_epi16(digits, _mm256_maddubs_epi16(digits, c[kForty]));
  __m256i v = _mm256_sub_epi32(
      pairs, _mm256_mullo_epi32(_mm256_srli_epi32(pairs, 16), c[kTimes18880]));
  v = _mm256_and_si256(v, c[kLow31]);
  // Word j is the low 31-j bits of value j above the high j+1 bits of value
  // j+1; the last word holds value 7's 24 bits and a zero byte.
  const __m256i next = _mm256_permutevar8x32_epi32(v, c[kNext]);
  const __m256i words = _mm256_or_si256(_mm256_sllv_epi32(v, c[kLeftShifts]),
                                        _mm256_srlv_epi32(next, c[kRightShifts]));
  *out = _mm256_shuffle_epi8(words, c[kOrder]);
  return true;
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
  const __m256i* c = UnpackTable();
  __m256i first, second;
  if (!UnpackGroup(u, &first, c) || !UnpackGroup(u + 32, &second, c)) return false;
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

#include "codec/crc_clmul.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(KOV_PORTABLE)

#include <immintrin.h>

#include <cstdlib>

#include "codec/cpu_features.h"
#include "codec/crc_step.h"

// The CRC register after a message M (no initial value, no final XOR) is
// M(x) mod P(x), P = x^16 + x^12 + x^5 + 1, the first character's top bit
// the highest power. Cut into 64-bit words W_j, M is the sum of W_j times
// x^(64 k_j), so the CRC is the sum of W_j times (x^(64 k_j) mod P), each a
// product of 64 by 16 bits, reduced once at the end. The forward CRC reads
// the words big-endian, the back CRC (the characters in reverse order)
// little-endian, with the same constants in reverse order.

// Built for processors with AVX too, whose three-operand forms spare the
// copies of registers that the older forms need around each product.
#define KOV_CLMUL __attribute__((target("pclmul,ssse3,avx")))

namespace {

// x^(64k) mod P for k = 7 down to 0, two to a register as the 16-byte
// loads of the line hold two words.
KOV_CLMUL inline __m128i Powers(int k0, int k1) {
  static constexpr long long kPower[8] = {0x0001, 0xB861, 0xAEFC, 0x650B,
                                          0x8E29, 0x26AA, 0xCDE2, 0x2535};
  return _mm_set_epi64x(kPower[k1], kPower[k0]);
}

// Sum of the products of both words of |words| with both of |powers|.
KOV_CLMUL inline __m128i MultiplyWords(__m128i words, __m128i powers) {
  return _mm_xor_si128(_mm_clmulepi64_si128(words, powers, 0x00),
                       _mm_clmulepi64_si128(words, powers, 0x11));
}

// |r| (degree below 80) modulo P.
KOV_CLMUL inline uint16_t Reduce(__m128i r) {
  // The bits from x^64 up times x^64 mod P, added to the low word.
  const __m128i x64 = _mm_set_epi64x(0, 0xB861);
  const __m128i v =
      _mm_xor_si128(r, _mm_clmulepi64_si128(_mm_srli_si128(r, 8), x64, 0x00));
  // Barrett: the quotient by P of the low word is the top of v / x^16 times
  // floor(x^64 / P); v less the quotient times P is the remainder, whose 16
  // bits need only the low terms of P.
  const __m128i mu = _mm_set_epi64x(0, 0x111303471A041);
  const __m128i poly = _mm_set_epi64x(0, 0x1021);
  const __m128i q =
      _mm_srli_si128(_mm_clmulepi64_si128(_mm_srli_epi64(v, 16), mu, 0x00), 6);
  const __m128i rest = _mm_xor_si128(v, _mm_clmulepi64_si128(q, poly, 0x00));
  return static_cast<uint16_t>(_mm_cvtsi128_si32(rest));
}

KOV_CLMUL inline __m128i Load(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

KOV_CLMUL inline uint16_t Forward(const char* line) {
  const __m128i bigEndian =
      _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  __m128i r = MultiplyWords(_mm_shuffle_epi8(Load(line), bigEndian), Powers(7, 6));
  r = _mm_xor_si128(
      r, MultiplyWords(_mm_shuffle_epi8(Load(line + 16), bigEndian), Powers(5, 4)));
  r = _mm_xor_si128(
      r, MultiplyWords(_mm_shuffle_epi8(Load(line + 32), bigEndian), Powers(3, 2)));
  r = _mm_xor_si128(
      r, MultiplyWords(_mm_shuffle_epi8(Load(line + 48), bigEndian), Powers(1, 0)));
  return Reduce(r);
}

// Sum of the products of the low word of |words| with the high one of
// |powers| and the other way round: MultiplyWords with the powers swapped,
// so that the back CRC takes the forward CRC's constants.
KOV_CLMUL inline __m128i MultiplyCrossed(__m128i words, __m128i powers) {
  return _mm_xor_si128(_mm_clmulepi64_si128(words, powers, 0x10),
                       _mm_clmulepi64_si128(words, powers, 0x01));
}

// The back CRC's sum for characters 0..63, not yet reduced.
KOV_CLMUL inline __m128i BackOfData(const char* line) {
  __m128i r = MultiplyCrossed(Load(line), Powers(1, 0));
  r = _mm_xor_si128(r, MultiplyCrossed(Load(line + 16), Powers(3, 2)));
  r = _mm_xor_si128(r, MultiplyCrossed(Load(line + 32), Powers(5, 4)));
  return _mm_xor_si128(r, MultiplyCrossed(Load(line + 48), Powers(7, 6)));
}

KOV_CLMUL inline uint16_t Back(const char* line) {
  // Characters 64..66 stand at x^512 and up: x^512 mod P is 0x13FC. They
  // are the last three of the 16 characters from 51 on, so that nothing
  // past the line is read.
  const __m128i tail = _mm_srli_si128(Load(line + 51), 13);
  return Reduce(_mm_xor_si128(
      BackOfData(line), _mm_clmulepi64_si128(tail, _mm_set_epi64x(0, 0x13FC), 0x00)));
}

}  // namespace

KOV_CLMUL uint16_t CrcStepsClmul(uint16_t crc, const char* data, size_t n) {
  // The register so far, times x^128 for each block of 16 bytes, plus the
  // block: the 128-bit sum is kept below x^128 by folding its two words
  // down with x^192 and x^128 mod P.
  const __m128i reverse =
      _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m128i folds = Powers(2, 3);
  __m128i sum = _mm_cvtsi32_si128(crc);
  for (; n >= 16; n -= 16, data += 16) {
    const __m128i block = _mm_shuffle_epi8(Load(data), reverse);
    sum = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(sum, folds, 0x00),
                                      _mm_clmulepi64_si128(sum, folds, 0x11)),
                        block);
  }
  // The high word times x^64 mod P added to the low word, then reduced.
  const __m128i x64 = _mm_set_epi64x(0, 0xB861);
  const __m128i below80 = _mm_xor_si128(
      _mm_move_epi64(sum), _mm_clmulepi64_si128(_mm_srli_si128(sum, 8), x64, 0x00));
  crc = Reduce(below80);
  const auto* u = reinterpret_cast<const uint8_t*>(data);
  for (; n > 0; --n, ++u) crc = CrcStep(crc, *u);
  return crc;
}

bool CrcHasClmul() {
  static const bool has = [] {
    if (std::getenv("KOVRAN_PORTABLE") != nullptr) return false;  // for tests
    // AVX2 stands for AVX, which the forms here are built for (every
    // processor with AVX2 has it and carry-less multiplication).
    return CpuHasClmul() && CpuHasAvx2();
  }();
  return has;
}

KOV_CLMUL uint16_t ForwardCrcClmul(const char* line) { return Forward(line); }

KOV_CLMUL uint16_t BackCrcClmul(const char* line) { return Back(line); }

KOV_CLMUL uint32_t LineCrcsClmul(const char* line) {
  return Forward(line) | (static_cast<uint32_t>(Back(line)) << 16);
}

KOV_CLMUL uint32_t LineDataCrcsClmul(const char* line) {
  return Forward(line) | (static_cast<uint32_t>(Reduce(BackOfData(line))) << 16);
}

#else  // not x86-64, or a portable build: the tables do all the work

bool CrcHasClmul() { return false; }
uint16_t ForwardCrcClmul(const char*) { return 0; }
uint16_t BackCrcClmul(const char*) { return 0; }
uint32_t LineCrcsClmul(const char*) { return 0; }
uint32_t LineDataCrcsClmul(const char*) { return 0; }
uint16_t CrcStepsClmul(uint16_t crc, const char*, size_t) { return crc; }

#endif

#include "codec/code_format.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "codec/code_format_avx2.h"
#include "codec/crc.h"
#include "codec/tables.h"
#include "common/ascii_case.h"

namespace {

// A group of 31 bytes is a 248-bit big-endian number: eight 32-bit words
// (the last holding only the group's final three bytes) or eight 31-bit
// values. Value k >= 1 is bits k+1.. of words k-1 and k taken together, and
// word j < 7 is the low 31-j bits of value j above the high j+1 bits of
// value j+1, so each is built from two neighbours with fixed shifts.

inline uint32_t LoadBig32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline void StoreBig32(uint32_t w, uint8_t* p) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

// SymbolPairs[x]: the two base-216 symbols of x < 216 * 216, the least
// significant first. A 31-bit value is two such pairs, so it costs one
// division instead of three.
constexpr int kPairCount = 216 * 216;
using SymbolPairTable = std::array<std::array<char, 2>, kPairCount>;

constexpr SymbolPairTable MakeSymbolPairs() {
  SymbolPairTable t{};
  for (int x = 0; x < kPairCount; ++x) {
    t[x][0] = static_cast<char>(SymbolTable[x % 216]);
    t[x][1] = static_cast<char>(SymbolTable[x / 216]);
  }
  return t;
}

// Not constexpr: a table this large exceeds some compilers' limit on constant
// evaluation; they initialise it when the program starts instead.
const SymbolPairTable SymbolPairs = MakeSymbolPairs();

// The two base-216 symbols of |x| < 216 * 216, the least significant first,
// worked out: a line's tag and check would reach all over the table of
// pairs, which is larger than the processor's nearest cache.
inline void PutPair(uint32_t x, char* d) {
  const uint32_t high = x / 216;
  d[0] = static_cast<char>(SymbolTable[x - high * 216]);
  d[1] = static_cast<char>(SymbolTable[high]);
}

// Four base-216 symbols of |v| < 2^31, the least significant first.
inline void PutValue(uint32_t v, char* d) {
  uint32_t high = v / kPairCount;
  std::memcpy(d, SymbolPairs[v - high * kPairCount].data(), 2);
  std::memcpy(d + 2, SymbolPairs[high].data(), 2);
}

inline void PackGroup(const uint8_t* bytes, char* out) {
  uint32_t w[8];
#pragma GCC unroll 8
  for (int j = 0; j < 7; ++j) w[j] = LoadBig32(bytes + 4 * j);
  w[7] = (static_cast<uint32_t>(bytes[28]) << 24) |
         (static_cast<uint32_t>(bytes[29]) << 16) |
         (static_cast<uint32_t>(bytes[30]) << 8);
  PutValue(w[0] >> 1, out);
#pragma GCC unroll 8
  for (int k = 1; k < 8; ++k) {
    uint64_t pair = (static_cast<uint64_t>(w[k - 1]) << 32) | w[k];
    PutValue(static_cast<uint32_t>(pair >> (k + 1)) & 0x7FFFFFFF, out + 4 * k);
  }
}

inline void UnpackGroup(const uint8_t* chars, uint8_t* bytes) {
  uint32_t v[8];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    const uint8_t* d = chars + 4 * k;
    // Only a damaged line holds more than 31 bits; the surplus is dropped.
    v[k] = (ValueTable[d[0]] + ValueTable[d[1]] * 216u + ValueTable[d[2]] * 46656u +
            ValueTable[d[3]] * 10077696u) &
           0x7FFFFFFF;
  }
#pragma GCC unroll 8
  for (int j = 0; j < 7; ++j)
    StoreBig32((v[j] << (j + 1)) | (v[j + 1] >> (30 - j)), bytes + 4 * j);
  bytes[28] = static_cast<uint8_t>(v[7] >> 16);
  bytes[29] = static_cast<uint8_t>(v[7] >> 8);
  bytes[30] = static_cast<uint8_t>(v[7]);
}

}  // namespace

void PackLineDataPortable(const uint8_t* bytes, char* out) {
  PackGroup(bytes, out);
  PackGroup(bytes + 31, out + 32);
}

void DecodeCodeLinePortable(const char* line, uint8_t* bytes) {
  const auto* u = reinterpret_cast<const uint8_t*>(line);
  UnpackGroup(u, bytes);
  UnpackGroup(u + 32, bytes + 31);
}

namespace {
const bool kVectorForms = CodeFormatHasAvx2();
}  // namespace

void DecodeCodeLine(const char* line, uint8_t* bytes) {
  if (!kVectorForms || !DecodeCodeLineAvx2(line, bytes))
    DecodeCodeLinePortable(line, bytes);
}

bool DecodeCodeLineAbove20(const char* line, uint8_t* bytes) {
  if (kVectorForms) return DecodeCodeLineAvx2(line, bytes);
  const auto* u = reinterpret_cast<const uint8_t*>(line);
  uint8_t least = 0xFF;
  for (int i = 0; i < kDataChars; ++i) least = std::min(least, u[i]);
  if (least <= 0x20) return false;
  DecodeCodeLinePortable(line, bytes);
  return true;
}

namespace {

// The data characters of |count| lines, line i from bytes + 62 i to
// out + stride i.
void PackLines(const uint8_t* bytes, size_t count, char* out, size_t stride) {
  if (kVectorForms) {
    PackLinesAvx2(bytes, count, out, stride);
    return;
  }
  for (size_t i = 0; i < count; ++i)
    PackLineDataPortable(bytes + i * kLineBytes, out + i * stride);
}

}  // namespace

void PackLineData(const uint8_t* bytes, char* out) {
  PackLines(bytes, 1, out, kDataChars);
}

void WriteLineTag(char* line, int lineNumber, uint16_t crc14) {
  // Its 23 bits are a symbol pair and one more symbol.
  const uint32_t tag = (static_cast<uint32_t>(lineNumber & 0x1FF) << 14) | (crc14 & 0x3FFF);
  const uint32_t high = tag / kPairCount;
  PutPair(tag - high * kPairCount, line + 64);
  line[66] = static_cast<char>(SymbolTable[high]);
}

char* BuildCodeLines(const uint8_t* bytes, size_t count, int lineNumber,
                     std::string_view lineEnd, char* out) {
  const size_t stride = kLineChars + lineEnd.size();
  PackLines(bytes, count, out, stride);
  for (size_t i = 0; i < count; ++i, out += stride) {
    const uint32_t forward = CrcsOfLineData(out);
    WriteLineTag(out, lineNumber + static_cast<int>(i), static_cast<uint16_t>(forward));
    const uint32_t back = BackCrcWithTag(out, forward);
    // The line check, below 216 * 216: one symbol pair.
    PutPair(back & 0x7FFF, out + 67);
    char* end = out + kLineChars;
    for (char c : lineEnd) *end++ = c;
  }
  return out;
}

void BuildCodeLine(const uint8_t* bytes, int lineNumber, char* out) {
  *BuildCodeLines(bytes, 1, lineNumber, {}, out) = '\0';
}

int HeaderField40(int part, int partCount, int32_t size) {
  if (partCount <= 1 || part < partCount) return 64 * kLinesPerPart;
  int32_t rest = size % kPartSize;
  if (rest <= 0) rest = kPartSize;
  return 64 * ((rest + kLineBytes - 1) / kLineBytes);
}

namespace {

// |v| as |width| digits in |base| (upper-case letters), leading zeros
// included; |v| must fit. Returns the end.
char* PutDigits(char* out, unsigned long v, int width, unsigned base) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = "0123456789ABCDEF"[v % base];
    v /= base;
  }
  return out + width;
}

char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// |text| up to its first NUL, as "%s" takes it.
std::string_view UpToNul(std::string_view text) {
  return text.substr(0, std::min(text.size(), text.find('\0')));
}

}  // namespace

void BuildHeaderLine(char* out, int part, int partCount, std::string_view headerName,
                     int32_t size, int field40, int linesPerPart) {
  // " go_7+. %03d of %03d %-12s %07ld %04X %03X (7PLUS v2.0) \260\261\262\333",
  // put together by hand: every field is kept to its width, so the mark
  // always lands at 62.
  const std::string_view name = UpToNul(headerName.substr(0, 12));
  char* p = PutText(out, " go_7+. ");
  p = PutDigits(p, static_cast<unsigned long>(std::clamp(part, 0, 999)), 3, 10);
  p = PutText(p, " of ");
  p = PutDigits(p, static_cast<unsigned long>(std::clamp(partCount, 0, 999)), 3, 10);
  *p++ = ' ';
  p = PutText(p, name);
  p = static_cast<char*>(std::memset(p, ' ', 12 - name.size())) + (12 - name.size());
  *p++ = ' ';
  p = PutDigits(p, static_cast<unsigned long>(std::clamp<long>(size, 0, 9999999)), 7, 10);
  *p++ = ' ';
  p = PutDigits(p, static_cast<unsigned>(field40) & 0xFFFF, 4, 16);
  *p++ = ' ';
  p = PutDigits(p, static_cast<unsigned>(linesPerPart) & 0xFFF, 3, 16);
  PutText(p, " (7PLUS v2.0) \260\261\262\333");
  MarkCheck(out, 66, MarkMode::kWrite);
  SetLineCheck(out);
}

void BuildStopLine(char* out, std::string_view partName, int partCount,
                   uint32_t timestamp) {
  std::memset(out, ' ', 62);
  std::memcpy(out + 62, "\260\261\262\333", 4);
  // " stop_7+. (%s/%02X) [%lX]", or " stop_7+. (%s) [%lX]" for one part,
  // the name in upper case, put together by hand. The text never reaches
  // the mark; an overlong name is cut.
  char* p = out;
  char* const end = out + 62;
  auto put = [&](std::string_view text) {
    const size_t n = std::min(text.size(), static_cast<size_t>(end - p));
    std::memcpy(p, text.data(), n);
    p += n;
  };
  put(" stop_7+. (");
  for (char c : UpToNul(partName)) {
    if (p == end) break;
    *p++ = AsciiUpper(c);
  }
  if (partCount > 1) {
    char count[3] = {'/'};
    PutDigits(count + 1, static_cast<unsigned>(partCount) & 0xFF, 2, 16);
    put({count, 3});
  }
  put(") [");
  int digits = 1;
  while (digits < 8 && (timestamp >> (4 * digits)) != 0) ++digits;
  char stamp[8];
  PutDigits(stamp, timestamp, digits, 16);
  put({stamp, static_cast<size_t>(digits)});
  put("]");
  MarkCheck(out, 66, MarkMode::kWrite);
  SetLineCheck(out);
}

std::string CodeName::HeaderName() const {
  std::string name = stem;
  if (!ext.empty()) name += "." + ext;
  return UpperAscii(name);
}

CodeName MakeCodeName(std::string_view stem, std::string_view ext) {
  CodeName name;
  name.stem = CleanNamePart(stem).substr(0, 8);
  name.ext = CleanNamePart(ext).substr(0, 3);
  return name;
}

std::string PartTitle(std::string_view subDir, std::string_view partName) {
  return std::string(subDir) + UpperAscii(partName) + " <+KOVRAN\n\n";
}

#include "codec/tables.h"

#include <climits>
#include <cstring>

#include "codec/crc.h"

uint16_t TagCrc(const char* line) {
  return static_cast<uint16_t>(ForwardCrcOfLine(line) & 0x3FFF);
}

uint16_t LineCheckValue(const char* line) {
  return static_cast<uint16_t>(BackCrcOfLine(line) & 0x7FFF);
}

void SetLineCheck(char* line) {
  uint16_t c = LineCheckValue(line);
  line[67] = static_cast<char>(SymbolTable[c % 216]);
  line[68] = static_cast<char>(SymbolTable[c / 216]);
  line[69] = '\0';
}

int MarkCheck(char* line, size_t len, MarkMode mode) {
  auto* u = reinterpret_cast<uint8_t*>(line);
  // The first 0xB0 0xB1, found by searching for its first byte.
  size_t p = 0;
  for (;;) {
    if (p + 1 >= len) return 0;
    const void* at = std::memchr(u + p, 0xB0, len - 1 - p);
    if (at == nullptr) return 0;
    p = static_cast<size_t>(static_cast<const uint8_t*>(at) - u);
    if (u[p + 1] == 0xB1) break;
    ++p;
  }
  size_t n = p + 4;
  // The CRC covers everything up to the character after 0xB2; a line that
  // ends before that has no check character.
  if (n > len) return 0;
  int value = CrcOfBytes(0, line, n) % 216;
  if (mode == MarkMode::kWrite) {
    u[n] = SymbolTable[value];
    return value;
  }
  if (n >= len) return 0;
  return ValueTable[u[n]] == value ? 1 : 0;
}

std::string CleanNamePart(std::string_view text) {
  static constexpr std::string_view kDropped = " <>=,;:*?&[]()/.\\\"~+@";
  std::string out;
  // The work buffer holds 13 characters; a NUL ends the text as it would in
  // a C string, whether it was there or came from clearing bit 7 of 0x80.
  for (size_t i = 0; i < text.size() && i < 13; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    c &= 0x7F;
    if (c == 0) break;
    if (kDropped.find(static_cast<char>(c)) != std::string_view::npos) continue;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

uint16_t ReadHex(const char* text) {
  const char* p = text;
  while (*p == '0') ++p;
  // The rest follows the "%hx" conversion: blanks, an optional sign, an
  // optional 0x before a digit, then digits; an overflow saturates.
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit(p[2]) >= 0) p += 2;
  if (digit(*p) < 0) return 0;
  unsigned long value = 0;
  bool overflow = false;
  for (; digit(*p) >= 0; ++p) {
    if (value > (ULONG_MAX >> 4)) overflow = true;
    value = (value << 4) | static_cast<unsigned>(digit(*p));
  }
  if (overflow) value = ULONG_MAX;
  if (negative) value = 0ul - value;
  return static_cast<uint16_t>(value);
}

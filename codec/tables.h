// The 216-symbol code alphabet, its lookup tables and the three checks of a
// 7PLUS line.
#ifndef CODEC_TABLES_H_
#define CODEC_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/crc_step.h"  // CrcStep, the CRC of the checks below

inline constexpr int kSymbolCount = 216;

// The tables are constants, computed by the compiler: nothing has to build
// them before use and nothing can change them.

// Value to character: 0x21..0xFC without 0x2A, 0x7F, 0x91 and 0x93.
constexpr std::array<uint8_t, kSymbolCount> MakeSymbolTable() {
  std::array<uint8_t, kSymbolCount> table{};
  int value = 0;
  for (int c = 0x21; c <= 0xFC; ++c) {
    if (c == 0x2A || c == 0x7F || c == 0x91 || c == 0x93) continue;
    table[value++] = static_cast<uint8_t>(c);
  }
  return table;
}
inline constexpr std::array<uint8_t, kSymbolCount> SymbolTable = MakeSymbolTable();

// Character to value; 255 for a character outside the alphabet, which
// readers use as a digit like any other, so that the line fails its checks.
constexpr std::array<uint8_t, 256> MakeValueTable() {
  std::array<uint8_t, 256> table{};
  table.fill(255);
  for (int v = 0; v < kSymbolCount; ++v) table[SymbolTable[v]] = static_cast<uint8_t>(v);
  return table;
}
inline constexpr std::array<uint8_t, 256> ValueTable = MakeValueTable();

struct LineTag {
  uint16_t line;  // line number within the part (9 bits as written)
  uint16_t crc;   // 14-bit CRC of characters 0..63
};

// Line tag of a code line (characters 64..66; |line| holds at least 67).
// Inline: the decoder reads it for every line.
inline LineTag ReadLineTag(const char* line) {
  const auto* u = reinterpret_cast<const uint8_t*>(line);
  const uint32_t value =
      ValueTable[u[66]] * 46656u + ValueTable[u[65]] * 216u + ValueTable[u[64]];
  return LineTag{static_cast<uint16_t>(value >> 14),
                 static_cast<uint16_t>(value & 0x3FFF)};
}
// 14-bit CRC of characters 0..63, forward.
uint16_t TagCrc(const char* line);

// 15-bit back CRC over characters 66 down to 0.
uint16_t LineCheckValue(const char* line);
// Writes characters 67, 68 and a NUL at 69 (buffer of at least 70 bytes).
void SetLineCheck(char* line);
// The 15-bit value stored in characters 67 and 68 (inline, as ReadLineTag).
inline uint16_t ReadLineCheck(const char* line) {
  const auto* u = reinterpret_cast<const uint8_t*>(line);
  return static_cast<uint16_t>(ValueTable[u[68]] * 216 + ValueTable[u[67]]);
}

enum class MarkMode { kWrite, kTest };
// The check character after the mark 0xB0 0xB1 0xB2 of header, stop and
// extended-name lines. |len| is the length of the text in |line|; nothing is
// read at or beyond it. Write: stores the character (at position len at the
// latest, so the buffer needs room for it), returns its value, or 0 without a
// mark. Test: 1 when the stored character is right, else 0.
int MarkCheck(char* line, size_t len, MarkMode mode);

// Lower-cases, clears bit 7, drops the 21 characters that cannot stand in a
// name. Input of at most 13 characters; the result is never longer.
std::string CleanNamePart(std::string_view text);

// Skips leading '0's, then reads a hexadecimal number like "%hx"; 0 when no
// digit can be read.
uint16_t ReadHex(const char* text);

#endif  // CODEC_TABLES_H_

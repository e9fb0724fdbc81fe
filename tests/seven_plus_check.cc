/*
 * Treats a code line as base-216 numbers, lowest digit first: characters 0 to 63 carry data, 64 to
 * 66 the tag, 67 and 68 the line check. CheckCodeLine tests length, alphabet, tag and line check
 * in that order before it unpacks the data, and SlowCodeLine takes the same path backwards. Both
 * rest on one table of character values and on BitCrc, which BackCheck runs from the end of the
 * line.
 */
#include "tests/seven_plus_check.h"

#include <array>
#include <cstdio>

namespace {

// The ranges hold 9 + 84 + 17 + 1 + 105 = 216 characters, so the values run from 0 to 215 without
// a gap. As 0x2A is skipped, 0x2B has the value 9.
std::array<int, 256> BuildValues() {
  std::array<int, 256> values;
  values.fill(-1);
  int v = 0;
  auto range = [&](int from, int to) {
    for (int c = from; c <= to; ++c) values[c] = v++;
  };
  range(0x21, 0x29);
  range(0x2B, 0x7E);
  range(0x80, 0x90);
  range(0x92, 0x92);
  range(0x94, 0xFC);
  return values;
}

const std::array<int, 256>& Values() {
  static const std::array<int, 256> values = BuildValues();
  return values;
}

// Searches the table backwards, from value to character; 0, itself outside the alphabet, means no
// match.
unsigned char Symbol(int value) {
  for (int c = 0; c < 256; ++c) {
    if (Values()[c] == value) return static_cast<unsigned char>(c);
  }
  return 0;
}

std::string Hex(std::string_view text) {
  std::string out;
  char b[4];
  for (unsigned char c : text) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

// The back CRC of characters 66 down to 0, low 15 bits.
uint16_t BackCheck(std::string_view line) {
  uint16_t crc = 0;
  for (int i = 66; i >= 0; --i) crc = BitCrc(line.substr(i, 1), crc);
  // Two base-216 digits reach 46655, enough for 15 bits but not for 16.
  return crc & 0x7FFF;
}

}  // namespace

uint16_t BitCrc(std::string_view bytes, uint16_t crc) {
  for (unsigned char b : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      bool top = (crc & 0x8000) != 0;
      // Message bits enter at the low end and no zero bits are appended, so the single byte 0x41
      // from 0 gives 0x41.
      crc = static_cast<uint16_t>((crc << 1) | ((b >> bit) & 1));
      if (top) crc ^= 0x1021;
    }
  }
  return crc;
}

int CodeValue(unsigned char c) { return Values()[c]; }

std::string CheckCodeLine(std::string_view line, int lineNumber,
                          std::vector<uint8_t>& bytes) {
  if (line.size() != 69)
    return "length " + std::to_string(line.size()) + ": " + Hex(line);
  // Must come before the sums below, where a -1 would spoil the number.
  for (unsigned char c : line) {
    if (CodeValue(c) < 0) return "character outside the alphabet: " + Hex(line);
  }
  uint32_t tag =
      CodeValue(line[64]) + CodeValue(line[65]) * 216u + CodeValue(line[66]) * 46656u;
  uint16_t crc14 = BitCrc(line.substr(0, 64)) & 0x3FFF;
  if ((tag >> 14) != static_cast<uint32_t>(lineNumber & 0x1FF)) {
    return "line number " + std::to_string(tag >> 14) + " for " +
           std::to_string(lineNumber);
  }
  if ((tag & 0x3FFF) != crc14) return "tag CRC: " + Hex(line);
  uint32_t check = CodeValue(line[67]) + CodeValue(line[68]) * 216u;
  if (check != BackCheck(line)) return "line check: " + Hex(line);

  // Two groups: eight 31-bit values make 248 bits, 31 bytes.
  bytes.assign(62, 0);
  for (int group = 0; group < 2; ++group) {
    std::vector<int> bits;
    for (int v = 0; v < 8; ++v) {
      uint64_t value = 0, scale = 1;
      for (int d = 0; d < 4; ++d) {
        value += CodeValue(line[group * 32 + v * 4 + d]) * scale;
        scale *= 216;
      }
      // Four digits reach 216^4 - 1 = 2176782335, which is more than 31 bits can hold. On this
      // return |bytes| has already been overwritten.
      if (value >= (1u << 31)) return "value above 31 bits: " + Hex(line);
      for (int bit = 30; bit >= 0; --bit) bits.push_back((value >> bit) & 1);
    }
    for (int i = 0; i < 31; ++i) {
      int byte = 0;
      for (int bit = 0; bit < 8; ++bit) byte = byte * 2 + bits[i * 8 + bit];
      bytes[group * 31 + i] = static_cast<uint8_t>(byte);
    }
  }
  return "";
}

std::string CheckMarkedLine(std::string_view line) {
  if (line.size() != 69) return "length " + std::to_string(line.size());
  if (line.substr(62, 3) != "\260\261\262") return "no mark: " + Hex(line);
  uint16_t crc = BitCrc(line.substr(0, 66));
  // Only the remainder fits in one character. A character outside the alphabet gives -1 and so
  // never matches.
  if (CodeValue(line[66]) != crc % 216) return "mark check: " + Hex(line);
  uint32_t check = CodeValue(line[67]) + CodeValue(line[68]) * 216u;
  if (check != BackCheck(line)) return "line check: " + Hex(line);
  return "";
}

// |bytes| must hold at least 62 elements, as the size is not checked.
std::string SlowCodeLine(const std::vector<uint8_t>& bytes, int lineNumber) {
  std::string line;
  for (int group = 0; group < 2; ++group) {
    std::vector<int> bits;
    for (int i = 0; i < 31; ++i) {
      for (int bit = 7; bit >= 0; --bit)
        bits.push_back((bytes[group * 31 + i] >> bit) & 1);
    }
    for (int v = 0; v < 8; ++v) {
      uint32_t value = 0;
      for (int bit = 0; bit < 31; ++bit) value = value * 2 + bits[v * 31 + bit];
      for (int d = 0; d < 4; ++d) {
        line += static_cast<char>(Symbol(value % 216));
        value /= 216;
      }
    }
  }
  uint32_t tag =
      (static_cast<uint32_t>(lineNumber & 0x1FF) << 14) | (BitCrc(line) & 0x3FFF);
  for (int d = 0; d < 3; ++d) {
    line += static_cast<char>(Symbol(tag % 216));
    tag /= 216;
  }
  // Makes room for the two check characters; BackCheck stops at character 66 and does not read
  // them.
  line += "  ";
  uint16_t check = BackCheck(line);
  line[67] = static_cast<char>(Symbol(check % 216));
  line[68] = static_cast<char>(Symbol(check / 216));
  return line;
}

#include "codec/code_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codec/crc_tables.h"
#include "codec/tables.h"
#include "common/ascii_case.h"

namespace {

// Eight 31-bit values of one group of 31 bytes, most significant first.
inline void PackGroup(const uint8_t* bytes, char* out) {
  uint64_t acc = 0;
  int bits = 0;
  int value = 0;
  for (int i = 0; i < 31; ++i) {
    acc = (acc << 8) | bytes[i];
    bits += 8;
    if (bits >= 31) {
      bits -= 31;
      uint32_t v = static_cast<uint32_t>(acc >> bits) & 0x7FFFFFFF;
      char* d = out + 4 * value++;
      uint32_t q1 = v / 216, q2 = q1 / 216, q3 = q2 / 216;
      d[0] = static_cast<char>(SymbolTable[v - q1 * 216]);
      d[1] = static_cast<char>(SymbolTable[q1 - q2 * 216]);
      d[2] = static_cast<char>(SymbolTable[q2 - q3 * 216]);
      d[3] = static_cast<char>(SymbolTable[q3]);
    }
  }
}

inline void UnpackGroup(const uint8_t* chars, uint8_t* bytes) {
  uint64_t acc = 0;
  int bits = 0;
  int n = 0;
  for (int value = 0; value < 8; ++value) {
    const uint8_t* d = chars + 4 * value;
    uint32_t v = ValueTable[d[0]] + ValueTable[d[1]] * 216u + ValueTable[d[2]] * 46656u +
                 ValueTable[d[3]] * 10077696u;
    // Only a damaged line holds more than 31 bits; the surplus is dropped.
    acc = (acc << 31) | (v & 0x7FFFFFFF);
    bits += 31;
    while (bits >= 8) {
      bits -= 8;
      bytes[n++] = static_cast<uint8_t>(acc >> bits);
    }
  }
}

}  // namespace

void PackLineData(const uint8_t* bytes, char* out) {
  PackGroup(bytes, out);
  PackGroup(bytes + 31, out + 32);
}

void UnpackLineData(const char* line, uint8_t* bytes) {
  const auto* u = reinterpret_cast<const uint8_t*>(line);
  UnpackGroup(u, bytes);
  UnpackGroup(u + 32, bytes + 31);
}

void BuildCodeLine(const uint8_t* bytes, int lineNumber, char* out) {
  PackLineData(bytes, out);
  // Both CRCs of the data characters in one pass over the position table;
  // the three tag characters then add their share of the back CRC.
  const auto* u = reinterpret_cast<const uint8_t*>(out);
  uint32_t both = PositionCrcData(out);
  WriteLineTag(out, lineNumber, static_cast<uint16_t>(both & 0x3FFF));
  uint32_t back =
      (both ^ PositionCrc[64][u[64]] ^ PositionCrc[65][u[65]] ^ PositionCrc[66][u[66]]) >>
      16;
  uint32_t check = back & 0x7FFF;
  out[67] = static_cast<char>(SymbolTable[check % 216]);
  out[68] = static_cast<char>(SymbolTable[check / 216]);
  out[69] = '\0';
}

int HeaderField40(int part, int partCount, int32_t size) {
  if (partCount <= 1 || part < partCount) return 64 * kLinesPerPart;
  int32_t rest = size % kPartSize;
  if (rest <= 0) rest = kPartSize;
  return 64 * ((rest + kLineBytes - 1) / kLineBytes);
}

void BuildHeaderLine(char* out, int part, int partCount, std::string_view headerName,
                     int32_t size, int field40, int linesPerPart) {
  // Every field is kept to its width so the mark always lands at 62.
  char name[13];
  size_t n = std::min<size_t>(headerName.size(), 12);
  std::memcpy(name, headerName.data(), n);
  name[n] = '\0';
  long shownSize = std::clamp<long>(size, 0, 9999999);
  char text[128];
  std::snprintf(text, sizeof text,
                " go_7+. %03d of %03d %-12s %07ld %04X %03X (7PLUS v2.0) \260\261\262%c",
                std::clamp(part, 0, 999), std::clamp(partCount, 0, 999), name, shownSize,
                static_cast<unsigned>(field40) & 0xFFFF,
                static_cast<unsigned>(linesPerPart) & 0xFFF, 0xDB);
  std::memcpy(out, text, 66);
  MarkCheck(out, 66, MarkMode::kWrite);
  SetLineCheck(out);
}

void BuildStopLine(char* out, std::string_view partNameUpper, int partCount,
                   uint32_t timestamp) {
  std::memset(out, ' ', 62);
  std::memcpy(out + 62, "\260\261\262\333", 4);
  const std::string name = UpperAscii(partNameUpper);
  char text[128];
  int len;
  if (partCount > 1) {
    len = std::snprintf(text, sizeof text, " stop_7+. (%s/%02X) [%lX]", name.c_str(),
                        static_cast<unsigned>(partCount) & 0xFF,
                        static_cast<unsigned long>(timestamp));
  } else {
    len = std::snprintf(text, sizeof text, " stop_7+. (%s) [%lX]", name.c_str(),
                        static_cast<unsigned long>(timestamp));
  }
  // The text never reaches the mark; an overlong name is cut.
  std::memcpy(out, text, std::clamp(len, 0, 62));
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

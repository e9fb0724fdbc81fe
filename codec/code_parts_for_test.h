// Code parts of a file built in memory for tests, the way the encoder writes
// them, and helpers that damage their lines on purpose.
#ifndef CODEC_CODE_PARTS_FOR_TEST_H_
#define CODEC_CODE_PARTS_FOR_TEST_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/code_format.h"
#include "codec/line_io.h"
#include "codec/tables.h"
#include "common/ascii_case.h"
#include "common/file_names.h"

struct TestPart {
  std::string name;                // "foo.p01" or "foo.7pl"
  std::vector<std::string> lines;  // header, code lines, stop line; no line ends

  // The body as a file: every line followed by |eol|.
  std::string Text(std::string_view eol = "\r\n") const {
    std::string out;
    for (const std::string& line : lines) {
      out += line;
      out += eol;
    }
    return out;
  }
  // Index in |lines| of code line |n| (the header is line 0).
  static size_t Code(int n) { return static_cast<size_t>(n) + 1; }
};

// The parts of |data| named after |stem| and |ext| (as the header names the
// file), stamped with |timestamp|.
inline std::vector<TestPart> EncodeForTest(std::string_view data, std::string_view stem,
                                           std::string_view ext,
                                           uint32_t timestamp = 0x5A8C6E21) {
  const int32_t size = static_cast<int32_t>(data.size());
  const int partCount = (size + kPartSize - 1) / kPartSize;
  CodeName name = MakeCodeName(stem, ext);
  std::vector<TestPart> parts;
  for (int part = 1; part <= partCount; ++part) {
    TestPart p;
    p.name = PartName(name.stem, part, partCount);
    char line[kLineBufSize];
    BuildHeaderLine(line, part, partCount, name.HeaderName(), size,
                    HeaderField40(part, partCount, size), kLinesPerPart);
    p.lines.emplace_back(line);
    const int32_t start = (part - 1) * kPartSize;
    const int32_t end = std::min<int32_t>(size, start + kPartSize);
    for (int32_t at = start, n = 0; at < end; at += kLineBytes, ++n) {
      uint8_t bytes[kLineBytes] = {};
      for (int i = 0; i < kLineBytes && at + i < size; ++i)
        bytes[i] = static_cast<uint8_t>(data[at + i]);
      BuildCodeLine(bytes, n, line);
      p.lines.emplace_back(line, kLineChars);
    }
    BuildStopLine(line, UpperAscii(p.name), partCount, timestamp);
    p.lines.emplace_back(line, kLineChars);
    parts.push_back(std::move(p));
  }
  return parts;
}

// Bytes that look like a file: every position differs from its neighbours.
inline std::string TestData(size_t size, unsigned seed = 1) {
  std::string data(size, '\0');
  uint32_t x = seed * 2654435761u + 12345;
  for (char& c : data) {
    x = x * 1103515245u + 12345;
    c = static_cast<char>(x >> 23);
  }
  return data;
}

// A symbol of the alphabet other than the one at |pos| of |line|.
inline char OtherSymbol(const std::string& line, size_t pos, int step = 1) {
  int value = ValueTable[static_cast<uint8_t>(line[pos])];
  if (value == 255) value = 0;
  return static_cast<char>(SymbolTable[(value + step) % kSymbolCount]);
}

// A code line with one data character (0..63) changed so that its 14-bit tag
// CRC still matches; only the line check shows the damage. With
// |repairable|, only damage that the line repair turns back into |line|.
// Empty when the line has no such damage.
inline std::string TagKeepingDamage(const std::string& line, bool repairable) {
  const uint16_t tag = TagCrc(line.c_str());
  for (size_t pos = 0; pos < 64; ++pos) {
    for (int step = 1; step < kSymbolCount; ++step) {
      std::string candidate = line;
      candidate[pos] = OtherSymbol(line, pos, step);
      if (TagCrc(candidate.c_str()) != tag) continue;
      if (repairable) {
        char buf[kLineBufSize] = {};
        std::string withEnd = candidate + "\n";
        std::copy(withEnd.begin(), withEnd.end(), buf);
        if (RebuildLine(buf, kLineChars + 1, RebuildMode::kCodeLine) != 1 ||
            std::string(buf, kLineChars) != line)
          continue;
      }
      return candidate;
    }
  }
  return {};
}

#endif  // CODEC_CODE_PARTS_FOR_TEST_H_

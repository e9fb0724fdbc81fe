#include "codec/code_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/code_format_avx2.h"
#include "codec/tables.h"
#include "common/ascii_case.h"

namespace {

class CodeFormatTest : public ::testing::Test {};

// The cast to uint8_t keeps characters from 0x80 up from being sign-extended, which would print B0
// as FFFFFFB0 where char is signed. The buffer holds two digits, a space and the NUL; the last
// space is removed at the end, and n of 0 gives an empty string.
std::string Hex(const char* text, size_t n) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X ", static_cast<uint8_t>(text[i]));
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// Runs from character 66 down to 0, so it covers the data and the tag but not the two check
// characters at 67 and 68. The mask keeps 15 bits as BuildCodeLine does: at most 32767, which fits
// in two base-216 symbols (46656 values).
uint16_t BackCrc(const char* line) {
  uint16_t crc = 0;
  for (int i = 66; i >= 0; --i) crc = CrcStep(crc, static_cast<uint8_t>(line[i]));
  return crc & 0x7FFF;
}

// Returns all 16 bits; a caller comparing with a line tag must mask to 14, since the tag gives the
// other 9 of its 23 bits to the line number.
uint16_t ForwardCrc(const char* line, int n) {
  uint16_t crc = 0;
  for (int i = 0; i < n; ++i) crc = CrcStep(crc, static_cast<uint8_t>(line[i]));
  return crc;
}

TEST_F(CodeFormatTest, ZeroLineAsLineZero) {
  uint8_t bytes[62] = {};
  char line[kLineBufSize];
  BuildCodeLine(bytes, 0, line);
  EXPECT_EQ(std::string(line, 64), std::string(64, '\x21'));
  // With line number 0 the tag is just the CRC: 0x126C is 4716 = 180 + 21 * 216, so the symbols
  // are 180, 21 and 0, which are D9, 37 and 21. The check F0 3E is 203 + 28 * 216 = 6251.
  EXPECT_EQ(Hex(line + 64, 5), "D9 37 21 F0 3E");
  EXPECT_EQ(line[69], '\0');
  EXPECT_EQ(ReadLineTag(line).crc, 0x126C);
}

TEST_F(CodeFormatTest, CountingLineAsLineFive) {
  uint8_t bytes[62];
  for (int i = 0; i < 62; ++i) bytes[i] = static_cast<uint8_t>(i);
  char line[kLineBufSize];
  BuildCodeLine(bytes, 5, line);
  // The first value is 0x00010203 >> 1 = 33025 = 193 + 152 * 216, hence E6 BD and then two zero
  // symbols. The tag is 5 * 16384 + 0x398F = 96655 = 2 * 46656 + 3343, and 3343 = 103 + 15 * 216,
  // giving symbols 103, 15, 2 as 8A 31 23.
  EXPECT_EQ(Hex(line, 69),
            "E6 BD 21 21 63 72 51 8F 9E 4D 8D C6 21 6E 45 73 9D D6 A8 ED 32 F8 2B A4 "
            "B9 25 E6 6E EB 96 3E 4F C6 5C E9 3B 5B 40 AC 30 9A 34 BB 97 8D 61 CA 5B "
            "63 D0 E9 E1 F1 86 4C 9E 34 5E 94 D9 AA B2 F0 83 8A 31 23 94 60");
  LineTag tag = ReadLineTag(line);
  EXPECT_EQ(tag.line, 5);
  EXPECT_EQ(tag.crc, 0x398F);
  EXPECT_EQ(ReadLineCheck(line), 0x34BF);
}

TEST_F(CodeFormatTest, LineTagRoundTrip) {
  struct Case {
    int line;
    uint16_t crc;
  };
  const Case cases[] = {{0, 0}, {0, 0x3FFF}, {5, 0x398F}, {79, 0x126C}, {511, 0x3FFF}};
  for (const Case& c : cases) {
    char line[70] = {};
    WriteLineTag(line, c.line, c.crc);
    LineTag tag = ReadLineTag(line);
    EXPECT_EQ(tag.line, c.line) << c.line << " " << c.crc;
    EXPECT_EQ(tag.crc, c.crc) << c.line << " " << c.crc;
  }
  // Only 9 bits of the line number are written.
  char line[70] = {};
  WriteLineTag(line, 512 + 3, 1);
  EXPECT_EQ(ReadLineTag(line).line, 3);
}

TEST_F(CodeFormatTest, AllOnesFillEvery31BitValue) {
  uint8_t bytes[62];
  std::memset(bytes, 0xFF, sizeof bytes);
  char line[kLineBufSize];
  PackLineData(bytes, line);
  // 2^31 - 1 is the digits 199, 5, 20, 213.
  for (int v = 0; v < 16; ++v) EXPECT_EQ(Hex(line + 4 * v, 4), "EC 26 36 FA") << v;
  uint8_t back[62];
  DecodeCodeLine(line, back);
  EXPECT_EQ(std::memcmp(back, bytes, 62), 0);
}

// Random lines, and lines of single set bits, come back byte for byte and
// carry a tag and check that agree with the plain CRC loops.
TEST_F(CodeFormatTest, BuiltLinesDecodeAndCheck) {
  std::mt19937 rng(3);
  std::vector<std::vector<uint8_t>> inputs;
  for (int round = 0; round < 500; ++round) {
    std::vector<uint8_t> bytes(62);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    inputs.push_back(bytes);
  }
  for (int bit = 0; bit < 62 * 8; ++bit) {
    std::vector<uint8_t> bytes(62);
    bytes[bit / 8] = static_cast<uint8_t>(0x80 >> (bit % 8));
    inputs.push_back(bytes);
  }
  int lineNumber = 0;
  for (const auto& bytes : inputs) {
    char line[kLineBufSize];
    BuildCodeLine(bytes.data(), lineNumber % 80, line);
    for (int i = 0; i < 69; ++i) {
      ASSERT_NE(ValueTable[static_cast<uint8_t>(line[i])], 255) << lineNumber << " " << i;
    }
    uint8_t back[62];
    DecodeCodeLine(line, back);
    ASSERT_EQ(std::memcmp(back, bytes.data(), 62), 0) << lineNumber;
    LineTag tag = ReadLineTag(line);
    ASSERT_EQ(tag.line, lineNumber % 80);
    ASSERT_EQ(tag.crc, ForwardCrc(line, 64) & 0x3FFF) << lineNumber;
    ASSERT_EQ(ReadLineCheck(line), BackCrc(line)) << lineNumber;
    ++lineNumber;
  }
}

// Any 64 symbols, as a damaged line may hold them, unpack as the plain
// bit-by-bit reading does: values of more than 31 bits lose their surplus.
TEST_F(CodeFormatTest, AnySymbolsUnpackBitByBit) {
  std::mt19937 rng(4);
  for (int round = 0; round < 2000; ++round) {
    char line[kLineBufSize] = {};
    for (int i = 0; i < 64; ++i) line[i] = static_cast<char>(SymbolTable[rng() % 216]);
    uint8_t expected[62] = {};
    int bit = 0;
    for (int v = 0; v < 16; ++v) {
      uint32_t value = 0;
      for (int d = 3; d >= 0; --d)
        value = value * 216 + ValueTable[static_cast<uint8_t>(line[4 * v + d])];
      for (int b = 30; b >= 0; --b, ++bit) {
        if ((value >> b) & 1)
          expected[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
      }
    }
    uint8_t back[62];
    DecodeCodeLine(line, back);
    ASSERT_EQ(Hex(reinterpret_cast<char*>(back), 62),
              Hex(reinterpret_cast<char*>(expected), 62))
        << round;
  }
}

// The vector unpacking of |line|: it refuses the line exactly when a
// character lies outside the alphabet, and gives the portable form's bytes
// for every line it takes.
void ExpectVectorAsPortable(const char* line, const std::string& what) {
  bool inAlphabet = true;
  for (int i = 0; i < 64; ++i)
    inAlphabet &= ValueTable[static_cast<uint8_t>(line[i])] != 255;
  uint8_t portable[62], vector[62];
  std::memset(vector, 0xAA, sizeof vector);
  DecodeCodeLinePortable(line, portable);
  ASSERT_EQ(DecodeCodeLineAvx2(line, vector), inAlphabet) << what;
  if (inAlphabet) {
    ASSERT_EQ(std::memcmp(vector, portable, 62), 0) << what;
  }
}

// The vector form gives the portable form's bytes for lines of any
// characters, where a character outside the alphabet leaves the line to the
// portable form, and for lines packed from extreme data.
TEST_F(CodeFormatTest, VectorUnpackingMatchesThePortableForm) {
  if (!CodeFormatHasAvx2()) {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  std::mt19937 rng(5);
  for (int round = 0; round < 40000; ++round) {
    char line[kLineBufSize] = {};
    if (round % 2 == 0) {
      // Mostly symbols, near the top of the alphabet too; some lines with
      // characters outside it (0x00..0x20, 0x2A, 0x7F, 0x91, 0x93, 0xFD..0xFF).
      for (int i = 0; i < 64; ++i) {
        const unsigned r = rng() % 100;
        line[i] = static_cast<char>(r < 90   ? SymbolTable[rng() % 216]
                                    : r < 95 ? SymbolTable[215 - rng() % 8]
                                             : rng() % 256);
      }
    } else {
      uint8_t bytes[62];
      const int fill = round / 2 % 4;  // random, all zeros, all ones, one byte set
      for (int i = 0; i < 62; ++i) {
        bytes[i] = fill == 0   ? static_cast<uint8_t>(rng())
                   : fill == 1 ? 0
                   : fill == 2 ? 0xFF
                               : (i == round % 62 ? static_cast<uint8_t>(rng()) : 0);
      }
      PackLineData(bytes, line);
    }
    ExpectVectorAsPortable(line, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
    uint8_t portable[62], decoded[62];
    DecodeCodeLinePortable(line, portable);
    DecodeCodeLine(line, decoded);
    ASSERT_EQ(std::memcmp(decoded, portable, 62), 0) << round;
  }
}

// The vector unpacking at its edges: each of the 256 characters at each of
// the 64 positions of an otherwise random line (the alphabet's ends and the
// left-out characters among them), and lines whose four-digit values lie at
// the base-216 digit edges, up to 216^4 - 1 (above 31 bits, as only damage
// writes): the portable form's bytes, or a refusal exactly where a
// character lies outside the alphabet.
TEST_F(CodeFormatTest, VectorUnpackingAtEveryCharacterAndDigitEdge) {
  if (!CodeFormatHasAvx2()) {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  std::mt19937 rng(8);
  for (int pos = 0; pos < 64; ++pos) {
    for (int c = 0; c < 256; ++c) {
      char line[kLineBufSize] = {};
      for (int i = 0; i < 64; ++i) line[i] = static_cast<char>(SymbolTable[rng() % 216]);
      line[pos] = static_cast<char>(c);
      ExpectVectorAsPortable(
          line, "character " + std::to_string(c) + " at " + std::to_string(pos));
    }
  }
  const int digitEdges[] = {0, 1, 2, 107, 108, 213, 214, 215};
  for (int round = 0; round < 20000; ++round) {
    char line[kLineBufSize] = {};
    for (int i = 0; i < 64; ++i) {
      // All digits of a line at one edge in some rounds, mixed in the rest.
      const int edge = round < 8 ? digitEdges[round] : digitEdges[rng() % 8];
      line[i] = static_cast<char>(SymbolTable[edge]);
    }
    ExpectVectorAsPortable(line, "digit edges, round " + std::to_string(round));
  }
}

// The decode that refuses lines with a character below 0x21, in the form
// this run uses (the vector one where the processor has it, the portable
// one in a portable run), at every character in every position: refuses
// such lines, takes every line of the alphabet (the portable form every
// other line too), and gives the portable form's bytes for what it takes.
TEST_F(CodeFormatTest, DecodeAbove20RefusesExactlyLinesWithALowerCharacter) {
  std::mt19937 rng(9);
  for (int pos = 0; pos < 64; ++pos) {
    for (int c = 0; c < 256; ++c) {
      char line[kLineBufSize] = {};
      for (int i = 0; i < 64; ++i) line[i] = static_cast<char>(SymbolTable[rng() % 216]);
      line[pos] = static_cast<char>(c);
      const bool above20 = c > 0x20;
      const bool taken = ValueTable[c] != 255 || (above20 && !CodeFormatHasAvx2());
      uint8_t portable[62], decoded[62];
      DecodeCodeLinePortable(line, portable);
      ASSERT_EQ(DecodeCodeLineAbove20(line, decoded), taken) << c << " at " << pos;
      if (taken) {
        ASSERT_EQ(std::memcmp(decoded, portable, 62), 0) << c << " at " << pos;
      }
    }
  }
}

// The vector form packs as the portable form for random bytes, extreme and
// single-bit lines, and for lines whose 31-bit values lie at the edges of
// their base-216 digits (made from the characters of such values). The bytes
// end the buffer, so that a read past them shows in a sanitizer build.
TEST_F(CodeFormatTest, VectorPackingMatchesThePortableForm) {
  if (!CodeFormatHasAvx2()) {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  const uint32_t edges[] = {0,
                            1,
                            215,
                            216,
                            217,
                            46655,
                            46656,
                            46657,
                            10077695,
                            10077696,
                            10077697,
                            2147483647,
                            2147483646,
                            46656 * 216 - 1,
                            46655u * 46656u,
                            46027u * 46656u + 46655u,
                            0x40000000,
                            0x7FFF0000,
                            0x0000FFFF};
  std::mt19937 rng(6);
  for (int round = 0; round < 60000; ++round) {
    auto bytes = std::make_unique<uint8_t[]>(62);
    const int kind = round % 5;
    if (kind == 4) {
      // The characters of sixteen chosen values, unpacked to their bytes.
      char chars[kLineBufSize] = {};
      for (int v = 0; v < 16; ++v) {
        uint32_t value = rng() % 4 == 0 ? rng() & 0x7FFFFFFF
                                        : edges[rng() % (sizeof edges / sizeof edges[0])];
        for (int d = 0; d < 4; ++d, value /= 216)
          chars[4 * v + d] = static_cast<char>(SymbolTable[value % 216]);
      }
      DecodeCodeLinePortable(chars, bytes.get());
    } else {
      for (int i = 0; i < 62; ++i) {
        bytes[i] = kind == 0   ? static_cast<uint8_t>(rng())
                   : kind == 1 ? (round / 5 % 2 == 0 ? 0 : 0xFF)
                   : kind == 2 ? (i == round / 5 % 62 ? 0x80 >> (round / 310 % 8) : 0)
                               : static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : rng() % 2);
      }
    }
    char portable[kLineBufSize], vector[kLineBufSize];
    std::memset(vector, 0, sizeof vector);
    PackLineDataPortable(bytes.get(), portable);
    PackLinesAvx2(bytes.get(), 1, vector, 64);
    ASSERT_EQ(Hex(vector, 64), Hex(portable, 64)) << round;
    ASSERT_EQ(vector[64], '\0') << "wrote past the data characters";
    PackLineData(bytes.get(), vector);
    ASSERT_EQ(std::memcmp(vector, portable, 64), 0) << round;
  }
}

// The header and stop lines, put together by hand, hold the bytes of their
// printf formats for any values, those clamped or cut to their fields too,
// and for names with a NUL or longer than a field.
TEST_F(CodeFormatTest, HeaderAndStopLinesAsTheirFormats) {
  std::mt19937 rng(6);
  const std::vector<std::string> names = {"",
                                          "A",
                                          "BIG.ZIP",
                                          "ABCDEFGH.XYZ",
                                          "ABCDEFGHIJKLMN",
                                          std::string("AB\0CD", 5),
                                          "big.p01",
                                          std::string(70, 'Q')};
  for (int round = 0; round < 20000; ++round) {
    const std::string& name = names[round % names.size()];
    // Every third round draws from the full 32-bit range, negative numbers included; the others
    // stay below the given bound, so that ordinary values are common too.
    auto any = [&](int small) {
      return round % 3 == 0 ? static_cast<int>(rng()) : static_cast<int>(rng() % small);
    };
    // In the bounded rounds these run from -50 to 1049, crossing both ends of the 0..999 clamp.
    // The bounds for size, field40 and linesPerPart likewise lie a little above what their fields
    // can show.
    const int part = any(1100) - 50, partCount = any(1100) - 50;
    const int32_t size = round % 4 == 0 ? static_cast<int32_t>(rng()) : any(12000000);
    const int field40 = any(70000), linesPerPart = any(5000);
    const uint32_t stamp = round % 5 == 0 ? rng() % 300 : rng();

    char reference[128];
    // Twelve characters and a NUL. A NUL inside the name ends the text for %s, so "AB\0CD" prints
    // as AB and is padded to 12, which is the result UpToNul must reproduce.
    char shortName[13] = {};
    std::memcpy(shortName, name.data(), std::min<size_t>(name.size(), 12));
    std::snprintf(
        reference, sizeof reference,
        " go_7+. %03d of %03d %-12s %07ld %04X %03X (7PLUS v2.0) \260\261\262%c",
        std::clamp(part, 0, 999), std::clamp(partCount, 0, 999), shortName,
        std::clamp<long>(size, 0, 9999999), static_cast<unsigned>(field40) & 0xFFFF,
        static_cast<unsigned>(linesPerPart) & 0xFFF, 0xDB);
    MarkCheck(reference, 66, MarkMode::kWrite);
    SetLineCheck(reference);
    char line[kLineBufSize];
    BuildHeaderLine(line, part, partCount, name, size, field40, linesPerPart);
    // Seventy bytes, so that the closing NUL is compared along with the 69 characters.
    ASSERT_EQ(Hex(line, 70), Hex(reference, 70)) << round;

    std::memset(reference, ' ', 62);
    std::memcpy(reference + 62, "\260\261\262\333", 4);
    char text[160];
    const std::string upper = UpperAscii(name);
    int len = partCount > 1
                  ? std::snprintf(text, sizeof text, " stop_7+. (%s/%02X) [%lX]",
                                  upper.c_str(), static_cast<unsigned>(partCount) & 0xFF,
                                  static_cast<unsigned long>(stamp))
                  : std::snprintf(text, sizeof text, " stop_7+. (%s) [%lX]",
                                  upper.c_str(), static_cast<unsigned long>(stamp));
    // Copies neither the NUL of the text nor anything past column 61, so the spaces and the mark
    // laid down before it survive.
    std::memcpy(reference, text, std::clamp(len, 0, 62));
    MarkCheck(reference, 66, MarkMode::kWrite);
    SetLineCheck(reference);
    BuildStopLine(line, name, partCount, stamp);
    ASSERT_EQ(Hex(line, 70), Hex(reference, 70)) << round;
  }
}

TEST_F(CodeFormatTest, HeaderField40) {
  struct Case {
    int part, partCount;
    int32_t size;
    int field40;
  };
  // The last part counts only its own lines: 10000 bytes leave 80 for part 3, which is 2 lines and
  // 2 * 64 = 0x80. An exact multiple such as 9920 leaves 0 and counts as a full part, 80 * 64 =
  // 0x1400. A single part gets 0x1400 whatever its size, even 10 bytes.
  const Case cases[] = {
      {1, 1, 4960, 0x1400},           {1, 1, 10, 0x1400},
      {1, 2, 4961, 0x1400},           {2, 2, 4961, 0x0040},
      {3, 3, 10000, 0x0080},          {2, 2, 9920, 0x1400},
      {2, 2, 4960 + 62, 0x0040},      {2, 2, 4960 + 63, 0x0080},
      {255, 255, 255 * 4960, 0x1400},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeaderField40(c.part, c.partCount, c.size), c.field40)
        << c.part << " of " << c.partCount << ", " << c.size << " bytes";
  }
}

TEST_F(CodeFormatTest, HeaderLineLayoutAndChecks) {
  char line[kLineBufSize];
  BuildHeaderLine(line, 1, 1, "FOO.ZIP", 4960, 0x1400, 80);
  EXPECT_EQ(std::string(line, 62),
            " go_7+. 001 of 001 FOO.ZIP      0004960 1400 050 (7PLUS v2.0) ");
  EXPECT_EQ(Hex(line + 62, 4), "B0 B1 B2 DB");
  EXPECT_EQ(line[69], '\0');
  EXPECT_EQ(MarkCheck(line, 69, MarkMode::kTest), 1);
  EXPECT_EQ(ReadLineCheck(line), BackCrc(line));

  BuildHeaderLine(line, 10, 255, "LONGNAME.TXT", 1264800, 0x0040, 80);
  EXPECT_EQ(std::string(line, 62),
            " go_7+. 010 of 255 LONGNAME.TXT 1264800 0040 050 (7PLUS v2.0) ");
  // Fields that would not fit are kept to their width.
  BuildHeaderLine(line, 1, 1, "MUCHTOOLONGNAME", 123456789, 0x12345, 0x1234);
  // Decimal fields saturate, so 123456789 becomes 9999999, while hex fields lose their high
  // digits: 0x12345 becomes 2345 and 0x1234 becomes 234.
  EXPECT_EQ(std::string(line, 62),
            " go_7+. 001 of 001 MUCHTOOLONGN 9999999 2345 234 (7PLUS v2.0) ");
  EXPECT_EQ(MarkCheck(line, 69, MarkMode::kTest), 1);
}

TEST_F(CodeFormatTest, StopLineOnItsTemplate) {
  struct Case {
    std::string name;
    int partCount;
    uint32_t stamp;
    std::string text;
  };
  // The stamp has no leading zeros but keeps at least one digit, so 0 prints as [0]. In the last
  // case the 11 characters before the name leave room for 51 of its 80 letters, and the count and
  // stamp are cut off entirely.
  const Case cases[] = {
      {"FOO.P03", 3, 0x5A2B6C3D, " stop_7+. (FOO.P03/03) [5A2B6C3D]"},
      {"foo.p0a", 12, 0x21, " stop_7+. (FOO.P0A/0C) [21]"},
      {"FOO.7PL", 1, 0x1234ABCD, " stop_7+. (FOO.7PL) [1234ABCD]"},
      {"X.PFF", 255, 0, " stop_7+. (X.PFF/FF) [0]"},
      {std::string(80, 'N'), 2, 1, std::string(" stop_7+. (") + std::string(51, 'N')},
  };
  for (const Case& c : cases) {
    char line[kLineBufSize];
    BuildStopLine(line, c.name, c.partCount, c.stamp);
    std::string expected = c.text + std::string(62 - c.text.size(), ' ');
    EXPECT_EQ(std::string(line, 62), expected) << c.name;
    EXPECT_EQ(Hex(line + 62, 4), "B0 B1 B2 DB") << c.name;
    EXPECT_EQ(MarkCheck(line, 69, MarkMode::kTest), 1) << c.name;
    EXPECT_EQ(ReadLineCheck(line), BackCrc(line)) << c.name;
    EXPECT_EQ(line[69], '\0');
  }
}

TEST_F(CodeFormatTest, NamesAndTitles) {
  // Cleaning comes before cutting, so the space and the dot do not use up any of the 8 and 3
  // characters: ".JPEG" gives "jpe". An extension of "." cleans to nothing, and HeaderName then
  // adds no dot.
  CodeName name = MakeCodeName("My File", ".Tar");
  EXPECT_EQ(name.stem, "myfile");
  EXPECT_EQ(name.ext, "tar");
  EXPECT_EQ(name.HeaderName(), "MYFILE.TAR");
  name = MakeCodeName("VERYLONGNAME", ".JPEG");
  EXPECT_EQ(name.stem, "verylong");
  EXPECT_EQ(name.ext, "jpe");
  name = MakeCodeName("README", "");
  EXPECT_EQ(name.HeaderName(), "README");
  name = MakeCodeName("README", ".");
  EXPECT_EQ(name.HeaderName(), "README");

  EXPECT_EQ(PartTitle("", "foo.p03"), "FOO.P03 <+KOVRAN\n\n");
  // Only the part name is put in upper case; the directory is passed through as given, with its
  // own separator.
  EXPECT_EQ(PartTitle("games\\", "foo.7pl"), "games\\FOO.7PL <+KOVRAN\n\n");
}

}  // namespace

namespace {

// Lines of every length from 0 to 100 and of any bytes (NUL, 0xFD..0xFF,
// marks in odd places), each in a heap buffer of exactly its length, so
// that the sanitizer build catches a read past the end.
TEST_F(CodeFormatTest, LengthBoundedReadersStayInsideTheLine) {
  std::mt19937 rng(12);
  const uint8_t pool[] = {0x00, 0xFD, 0xFE, 0xFF, 0xB0, 0xB1, 0xB2, 0x2F, 0x20, 0x21};
  for (int round = 0; round < 20; ++round) {
    for (size_t len = 0; len <= 100; ++len) {
      std::vector<char> line(len);
      for (char& c : line) c = static_cast<char>(pool[rng() % sizeof pool]);
      // Half the rounds plant the first two mark characters, possibly as the very last two of the
      // line, where a search for the rest of the mark would run off the end. At least two
      // characters are needed, as length 1 would make the divisor zero.
      if (len >= 2 && round % 2 == 0) {
        size_t at = rng() % (len - 1);
        line[at] = '\xB0';
        line[at + 1] = '\xB1';
      }
      int mark = MarkCheck(line.data(), len, MarkMode::kTest);
      EXPECT_TRUE(mark == 0 || mark == 1) << len;
    }
  }
}

}  // namespace

#include "codec/tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "codec/crc.h"
#include "codec/crc_clmul.h"
#include "codec/crc_tables.h"

namespace {

class TablesTest : public ::testing::Test {};

// The tables are constants that the compiler computes: no caller builds
// them, and code that needs a value at compile time can have it.
static_assert(SymbolTable[0] == 0x21 && SymbolTable[kSymbolCount - 1] == 0xFC);
static_assert(ValueTable[0xFC] == kSymbolCount - 1 && ValueTable[0x2A] == 255);
static_assert(CrcTable[0x01] == 0x1021 && CrcTable[0x80] == 0x9188);
static_assert(CrcStep(CrcStep(CrcStep(0, 'a'), 'b'), 'c') == 0x1EE4);

uint16_t Crc(const std::string& bytes) {
  uint16_t crc = 0;
  for (unsigned char c : bytes) crc = CrcStep(crc, c);
  return crc;
}

TEST_F(TablesTest, SymbolTableEntries) {
  struct Case {
    int value;
    int symbol;
  };
  const Case cases[] = {{0, 0x21},   {8, 0x29},   {9, 0x2B},   {92, 0x7E}, {93, 0x80},
                        {109, 0x90}, {110, 0x92}, {111, 0x94}, {215, 0xFC}};
  for (const Case& c : cases) EXPECT_EQ(SymbolTable[c.value], c.symbol) << c.value;
}

TEST_F(TablesTest, ValueTableInvertsSymbolTableAndMarksTheRest) {
  for (int v = 0; v < kSymbolCount; ++v) EXPECT_EQ(ValueTable[SymbolTable[v]], v) << v;
  const int outside[] = {0x2A, 0x20, 0x7F, 0x91, 0x93, 0xFD, 0xFE, 0xFF};
  for (int c : outside) EXPECT_EQ(ValueTable[c], 255) << c;
  for (int c = 0; c < 0x20; ++c) EXPECT_EQ(ValueTable[c], 255) << c;
  int inside = 0;
  for (int c = 0; c < 256; ++c) inside += ValueTable[c] != 255;
  EXPECT_EQ(inside, kSymbolCount);
}

TEST_F(TablesTest, CrcTableIsTheBitwiseCcittTable) {
  EXPECT_EQ(CrcTable[0x00], 0x0000);
  EXPECT_EQ(CrcTable[0x01], 0x1021);
  EXPECT_EQ(CrcTable[0x80], 0x9188);
  EXPECT_EQ(CrcTable[0xFF], 0x1EF0);
  for (int i = 0; i < 256; ++i) {
    uint16_t r = static_cast<uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k)
      r = static_cast<uint16_t>((r << 1) ^ ((r & 0x8000) ? 0x1021 : 0));
    EXPECT_EQ(CrcTable[i], r) << i;
  }
}

TEST_F(TablesTest, CrcStepKnownValues) {
  EXPECT_EQ(Crc("abc"), 0x1EE4);
  EXPECT_EQ(Crc(std::string("abc\0\0", 5)), 0x9DD6);
  // The published CRC-16/XMODEM check value, the message flushed by two zeros.
  EXPECT_EQ(Crc(std::string("123456789\0\0", 11)), 0x31C3);
}

// Random lines of any bytes, and lines of all zeros and all ones: the line
// CRCs that the codec uses, their table forms and their forms by carry-less
// multiplication agree with the plain loops over CrcStep.
TEST_F(TablesTest, LineCrcsMatchSequentialCrc) {
  std::mt19937 rng(7);
  char line[70];
  for (int round = 0; round < 20000; ++round) {
    for (char& c : line) {
      c = round == 0 ? '\0' : round == 1 ? '\xFF' : static_cast<char>(rng());
    }
    uint16_t forward = 0, back = 0;
    for (int i = 0; i < 64; ++i)
      forward = CrcStep(forward, static_cast<uint8_t>(line[i]));
    for (int i = 66; i >= 0; --i) back = CrcStep(back, static_cast<uint8_t>(line[i]));
    ASSERT_EQ(TagCrc(line), forward & 0x3FFF) << round;
    ASSERT_EQ(LineCheckValue(line), back & 0x7FFF) << round;
    // The whole registers, not only the bits that the checks keep.
    const uint32_t both = (static_cast<uint32_t>(back) << 16) | forward;
    ASSERT_EQ(CrcsOfLine(line), both) << round;
    ASSERT_EQ(ForwardCrcOfLine(line), forward) << round;
    ASSERT_EQ(BackCrcOfLine(line), back) << round;
    const uint32_t data = CrcsOfLineData(line);
    ASSERT_EQ(data & 0xFFFF, forward) << round;
    ASSERT_EQ(BackCrcWithTag(line, data), back) << round;
    ASSERT_EQ(LineCrcsByTables(line), both) << round;
    ASSERT_EQ(PositionCrcData(line) & 0xFFFF, forward) << round;
    if (CrcHasClmul()) {
      ASSERT_EQ(ForwardCrcClmul(line), forward) << round;
      ASSERT_EQ(BackCrcClmul(line), back) << round;
      ASSERT_EQ(LineCrcsClmul(line), both) << round;
    }
  }
}

// Runs of any bytes and any length, from any register: the CRC of a run
// that the codec uses, its table form and its form by carry-less
// multiplication take the steps of CrcStep.
TEST_F(TablesTest, CrcStepsMatchCrcStep) {
  std::mt19937 rng(8);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes(rng() % 300, '\0');
    for (char& c : bytes) c = static_cast<char>(round % 7 == 0 ? 0xFF : rng());
    uint16_t crc = static_cast<uint16_t>(round % 5 == 0 ? 0 : rng());
    uint16_t expected = crc;
    for (char c : bytes) expected = CrcStep(expected, static_cast<uint8_t>(c));
    ASSERT_EQ(CrcOfBytes(crc, bytes.data(), bytes.size()), expected) << round;
    ASSERT_EQ(CrcStepsByTables(crc, bytes.data(), bytes.size()), expected) << round;
    if (CrcHasClmul()) {
      ASSERT_EQ(CrcStepsClmul(crc, bytes.data(), bytes.size()), expected) << round;
    }
  }
}

TEST_F(TablesTest, ReadLineTagOfCharactersOutsideTheAlphabet) {
  char line[70];
  std::memset(line, 0xFF, sizeof line);
  uint32_t value = 255u * 46656 + 255u * 216 + 255u;
  LineTag tag = ReadLineTag(line);
  EXPECT_EQ(tag.line, value >> 14);
  EXPECT_EQ(tag.crc, value & 0x3FFF);
}

TEST_F(TablesTest, LineCheckWritesAndReadsBack) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    char line[70];
    for (int i = 0; i < 67; ++i) line[i] = static_cast<char>(SymbolTable[rng() % 216]);
    SetLineCheck(line);
    EXPECT_EQ(line[69], '\0');
    EXPECT_EQ(ReadLineCheck(line), LineCheckValue(line)) << round;
  }
}

TEST_F(TablesTest, LineCheckOfLargestValueIsTwoSymbols151) {
  // Characters 0 and 1 enter the back CRC last, so they set its low 16 bits
  // directly: pick them to make the check 32,767.
  char line[70];
  for (int i = 0; i < 67; ++i) line[i] = static_cast<char>(SymbolTable[(i * 7) % 216]);
  line[0] = line[1] = 0;
  uint16_t rest = LineCheckValue(line);
  uint16_t want = static_cast<uint16_t>(rest ^ 0x7FFF);
  line[0] = static_cast<char>(want & 0xFF);
  line[1] = static_cast<char>((want >> 8) & 0x7F);
  ASSERT_EQ(LineCheckValue(line), 32767);
  SetLineCheck(line);
  EXPECT_EQ(static_cast<uint8_t>(line[67]), SymbolTable[151]);
  EXPECT_EQ(static_cast<uint8_t>(line[68]), SymbolTable[151]);
  EXPECT_EQ(ReadLineCheck(line), 32767);
}

TEST_F(TablesTest, MarkCheckWriteThenTest) {
  char line[80];
  std::memset(line, 'x', sizeof line);
  std::memcpy(line + 62, "\260\261\262\333", 4);
  int value = MarkCheck(line, 66, MarkMode::kWrite);
  uint16_t crc = 0;
  for (int i = 0; i < 66; ++i) crc = CrcStep(crc, static_cast<uint8_t>(line[i]));
  EXPECT_EQ(value, crc % 216);
  EXPECT_EQ(static_cast<uint8_t>(line[66]), SymbolTable[value]);
  EXPECT_EQ(MarkCheck(line, 67, MarkMode::kTest), 1);
  line[66] = static_cast<char>(SymbolTable[(value + 1) % 216]);
  EXPECT_EQ(MarkCheck(line, 67, MarkMode::kTest), 0);
}

TEST_F(TablesTest, MarkCheckWithoutMarkOrCutShort) {
  char line[80];
  std::memset(line, 'x', sizeof line);
  EXPECT_EQ(MarkCheck(line, sizeof line, MarkMode::kTest), 0);
  EXPECT_EQ(MarkCheck(line, sizeof line, MarkMode::kWrite), 0);
  EXPECT_EQ(line[66], 'x');  // nothing written
  std::memcpy(line + 62, "\260\261\262\333", 4);
  MarkCheck(line, 66, MarkMode::kWrite);
  // The line ends before the check character, or before the mark is whole.
  for (size_t len : {0, 1, 62, 63, 64, 65, 66}) {
    EXPECT_EQ(MarkCheck(line, len, MarkMode::kTest), 0) << len;
  }
  EXPECT_EQ(MarkCheck(line, 67, MarkMode::kTest), 1);
  // Only the first 0xB0 0xB1 counts.
  std::memcpy(line + 10, "\260\261", 2);
  EXPECT_EQ(MarkCheck(line, 67, MarkMode::kTest), 0);
}

// The search for the mark over lines of marks, broken marks and other
// bytes, of every length up to the buffer: the results of a plain loop
// over the positions, for both modes, and nothing read at or past |len|
// (the byte there is a mark's first half, which a read past would find).
TEST_F(TablesTest, MarkCheckFindsTheFirstMarkAsAPlainSearch) {
  auto reference = [](const char* line, size_t len, MarkMode mode, char* written) {
    const auto* u = reinterpret_cast<const uint8_t*>(line);
    size_t p = 0;
    while (p + 1 < len && !(u[p] == 0xB0 && u[p + 1] == 0xB1)) ++p;
    if (p + 1 >= len) return 0;
    const size_t n = p + 4;
    if (n > len) return 0;
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) crc = CrcStep(crc, u[i]);
    const int value = crc % 216;
    if (mode == MarkMode::kWrite) {
      *written = static_cast<char>(SymbolTable[value]);
      return value;
    }
    if (n >= len) return 0;
    return ValueTable[u[n]] == value ? 1 : 0;
  };
  std::mt19937 rng(12);
  const uint8_t kinds[] = {0xB0, 0xB1, 0xB2, 'a', 0x00, 0xFF};
  for (int round = 0; round < 20000; ++round) {
    char line[96];
    const size_t len = rng() % 81;
    for (char& c : line) c = static_cast<char>(kinds[rng() % 6]);
    if (round % 3 == 0 && len >= 6)
      std::memcpy(line + rng() % (len - 5), "\260\261\262", 3);
    line[len] = '\260';
    line[len + 1] = '\261';
    char mine[96], theirs[96];
    std::memcpy(mine, line, sizeof line);
    std::memcpy(theirs, line, sizeof line);
    ASSERT_EQ(MarkCheck(mine, len, MarkMode::kTest),
              reference(line, len, MarkMode::kTest, nullptr))
        << round;
    const size_t p = std::string_view(line, len).find("\260\261");
    char* at = p == std::string_view::npos ? theirs : theirs + p + 4;
    ASSERT_EQ(MarkCheck(mine, len, MarkMode::kWrite),
              reference(line, len, MarkMode::kWrite, at))
        << round;
    ASSERT_EQ(std::memcmp(mine, theirs, sizeof mine), 0) << round;
  }
}

TEST_F(TablesTest, CleanNamePart) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"My File.Tar", "myfiletar"},
      {"\xC1\x42", "Ab"},
      {"\xC0\x42", "b"},
      {"", ""},
      {".Zip", "zip"},
      {" <>=,;:*?&[]()/.\\\"~+@", ""},
      {"a-b_c#1!", "a-b_c#1!"},
      {"ABCDEFGHIJKLMNOPQ", "abcdefghijklm"},  // the work buffer holds 13
      {std::string("ab\0cd", 5), "ab"},
      {"ab\x80"
       "cd",
       "ab"},  // 0x80 loses bit 7 and ends the text
      {"\xAE\xAF\xDC"
       "a",
       "a"},  // become dot, slash, backslash: dropped
  };
  for (const Case& c : cases) EXPECT_EQ(CleanNamePart(c.in), c.out) << c.in;
}

TEST_F(TablesTest, ReadHex) {
  struct Case {
    const char* in;
    uint16_t out;
  };
  const Case cases[] = {
      {"00A", 10},
      {"0", 0},
      {"fff", 4095},
      {"FFF", 4095},
      {"000", 0},
      {"", 0},
      {"01", 1},
      {"050", 0x50},
      {"[1]", 0},
      {"CRC", 12},
      {" 1f", 31},
      {"0 1f", 31},
      {"12G", 0x12},
      {"xyz", 0},
      {"10000", 0},
      {"FFFF", 0xFFFF},
      {"123456789ABCDEF0123", 0xFFFF},
      {"0x1a", 0},
      {"-1", 0xFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadHex(c.in), c.out) << '"' << c.in << '"';
}

}  // namespace

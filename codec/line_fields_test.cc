// The header and stop-line readers against sscanf with their formats: the
// same count, numbers and words on hand-picked texts, on real lines and on
// lines damaged at random.
#include "codec/line_fields.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "codec/code_format.h"

namespace {

constexpr int64_t kUntouched = 0x5EED;  // what a field not converted keeps

// The space is escaped too, so blanks and control bytes can be told apart in a failure message.
// The unsigned loop variable keeps bytes from 0x80 up at two digits: 0xFF prints as \xFF, not
// sign-extended.
std::string Printable(const std::string& text) {
  std::string out;
  char buf[8];
  for (unsigned char c : text) {
    std::snprintf(buf, sizeof buf, c >= 0x21 && c < 0x7F ? "%c" : "\\x%02X", c);
    out += buf;
  }
  return out;
}

// Both readers on |text| (which may hold NUL bytes: both stop at the first);
// true when they agree in every field that sscanf converted and leave the
// others alone.
void CompareHeader(const std::string& text) {
  char words[10][kLineBufSize] = {};
  long long part = kUntouched, partCount = kUntouched, size = kUntouched;
  const int expected = std::sscanf(
      text.c_str(), "%lld %95s %lld %95s %lld %95s %95s %95s %95s %95s", &part, words[1],
      &partCount, words[3], &size, words[5], words[6], words[7], words[8], words[9]);
  HeaderFields f;
  f.part = f.partCount = f.size = kUntouched;
  const int got = ScanHeaderFields(text.c_str(), &f);
  ASSERT_EQ(got, expected) << Printable(text);
  EXPECT_EQ(f.part, part) << Printable(text);
  EXPECT_EQ(f.partCount, partCount) << Printable(text);
  EXPECT_EQ(f.size, size) << Printable(text);
  for (int w : {1, 3, 5, 6, 7, 8, 9}) {
    const std::string want = w < expected ? words[w] : "";
    EXPECT_EQ(std::string(f.words[w]), want) << "word " << w << " of " << Printable(text);
  }
}

void CompareStop(const std::string& text) {
  char name[kLineBufSize] = {};
  unsigned long long stamp = kUntouched;
  const int expected = std::sscanf(text.c_str(), " stop_7+. %95s [%llX]", name, &stamp);
  std::string_view gotName;
  uint64_t gotStamp = kUntouched;
  const int got = ScanStopFields(text.c_str(), &gotName, &gotStamp);
  ASSERT_EQ(got, expected) << Printable(text);
  EXPECT_EQ(gotStamp, stamp) << Printable(text);
  EXPECT_EQ(std::string(gotName), expected >= 1 ? name : "") << Printable(text);
}

std::string Header(std::mt19937& rng) {
  char line[kLineBufSize];
  int parts = 1 + static_cast<int>(rng() % 255);
  int part = 1 + static_cast<int>(rng() % parts);
  // Between 1 and parts * kPartSize. The size need not fit the number of parts, since the readers
  // look only at the form of the line.
  int32_t size = static_cast<int32_t>(rng() % (parts * kPartSize)) + 1;
  BuildHeaderLine(line, part, parts, "F" + std::to_string(rng() % 100000) + ".ZIP", size,
                  HeaderField40(part, parts, size), kLinesPerPart);
  // ScanHeaderFields expects the header from its ninth character, so the first eight are dropped.
  return std::string(line + 8, kLineChars - 8);
}

std::string Stop(std::mt19937& rng) {
  char line[kLineBufSize];
  int parts = 1 + static_cast<int>(rng() % 255);
  BuildStopLine(line, "NAME.P" + std::to_string(rng() % 100), parts,
                static_cast<uint32_t>(rng()));
  return std::string(line, kLineChars);
}

// Bytes that matter to the readers more often than others.
char Interesting(std::mt19937& rng) {
  static const char kBytes[] = " \t\n\v\f\r+-0x X9aFfg[]/.\260\261\262\333\377";
  // One draw in four is any byte at all, and only such a draw can give a NUL: the - 1 leaves out
  // the NUL that ends kBytes.
  return rng() % 4 == 0 ? static_cast<char>(rng()) : kBytes[rng() % (sizeof kBytes - 1)];
}

std::string Mutated(std::string text, std::mt19937& rng) {
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    // The position may be one past the last character, where an insertion appends. The + 1 also
    // keeps the modulus above zero when earlier edits have emptied the text; replacing and erasing
    // need a character at pos and check for it.
    size_t pos = rng() % (text.size() + 1);
    switch (rng() % 5) {
      case 0:
        if (pos < text.size()) text[pos] = Interesting(rng);
        break;
      case 1:
        if (pos < text.size()) text.erase(pos, 1);
        break;
      case 2:
        text.insert(pos, 1, Interesting(rng));
        break;
      case 3:
        // Cuts the text at pos, which moves its end into any field, or before the first, where the
        // count turns to -1.
        text.resize(pos);
        break;
      // Up to 120 characters, so a run can pass the 95 of a word, and nineteen 9s already overflow
      // a 64-bit long.
      default:
        // A long run of one kind: digits, hex digits, blanks or letters.
        text.insert(pos, std::string(1 + rng() % 120, "9fF Zx"[rng() % 6]));
    }
  }
  return text;
}

TEST(LineFieldsTest, HeaderFieldsAsSscanfReadsThem) {
  // A word of 95 is taken whole. Of 96, one w is left over, and the next %ld fails on it: "1 " +
  // w96 + " 2 ..." gives a count of 2.
  const std::string w95(95, 'w'), w96(96, 'w');
  // Empty and blank texts give -1, a lone sign 0. In "0x10 of", %ld takes only the 0, the word
  // becomes "x10" and the next number fails on "of", so the count is 2. The cases with a NUL are
  // given a length, as the string would otherwise end there.
  const std::string cases[] = {
      "",
      " ",
      " \t\n\v\f\r",
      "001 of 003 FOO.ZIP 0010000 1400 050 (7PLUS v2.0) \260\261\262\333xx",
      "001 of 003 FOO.ZIP 0010000 1400 050 (7PLUS v2.0)",
      "001",
      "001 ",
      "001 of",
      "001 of 003 FOO.ZIP 0010000",
      "x01 of 003",
      "-",
      "+",
      "- 1",
      "+-1 of 1",
      "-1 of -0 a +7 b c d e f",
      "0x10 of 0X1F a 08 b c d e f",
      "9223372036854775807 of 9223372036854775808 a -9223372036854775808 b c d e f",
      "-9223372036854775809 of 99999999999999999999999999 a -99999999999999999999 b c d "
      "e f",
      "18446744073709551615 of 18446744073709551616 a 1 b c d e f",
      "\t1\vof\f2\rname\n3 a b c d e",
      "1 " + w95 + " 2 " + w96 + " 3 a b c d e",
      "1 " + w96 + w96 + " 2 n 3 a b c d e",
      std::string("1 of\0 2 name 3 a b c d e", 24),
      std::string("1 of 2 na\0me 3 a b c d e", 24),
      "1of 2 name 3",
      "1 of 2name 3 a b c d e",
      "1 of 2 name 3a b c d e f",
      "1 \377\200 2 \260\261 3 \333 \001 \177 \xfc \x80",
      "001 of 003 FOO.ZIP 0010000 1400 050 (7PLUS v2.0) \260\261\262\333 extra words",
  };
  for (const std::string& c : cases) CompareHeader(c);
}

// A text that ends inside the mark gives -1, as " stop_7" does, but a wrong character gives 0, as
// in " stop_8+.". In "(FOO.7PL)[1]" the word runs on to the next blank and takes the bracket with
// it, so the count is 1.
TEST(LineFieldsTest, StopFieldsAsSscanfReadsThem) {
  const std::string w95(95, 'w'), w96(96, 'w');
  // Among the stamps, [0X] counts as a converted zero, [00x1F] stops at the x and gives 0, and
  // [-1F] gives 2^64 - 31. Seventeen F with a minus sign overflow, and the result stays ULONG_MAX
  // without being negated.
  const std::string cases[] = {
      "",
      " ",
      " stop_7+. (FOO.P01/03) [5A8C6E21]",
      "stop_7+. (FOO.P01/03) [5A8C6E21]",
      "\t\n stop_7+. (FOO.7PL) [1]",
      " stop_7+. (FOO.7PL)[1]",
      " stop_7+. (FOO.7PL)  \t [  \v 1F ]",
      " stop_7+.(FOO.7PL) [1]",
      " stop_7+ . (FOO.7PL) [1]",
      " stop_7+. ",
      " stop_7+.",
      " stop_7",
      " stop_8+. x [1]",
      " Stop_7+. x [1]",
      " stop_7+. x",
      " stop_7+. x ",
      " stop_7+. x [",
      " stop_7+. x [ ",
      " stop_7+. x []",
      " stop_7+. x [g]",
      " stop_7+. x [0x1F]",
      " stop_7+. x [0X]",
      " stop_7+. x [0xg]",
      " stop_7+. x [00x1F]",
      " stop_7+. x [-1F]",
      " stop_7+. x [+1f]",
      " stop_7+. x [-0]",
      " stop_7+. x [+-1]",
      " stop_7+. x [-]",
      " stop_7+. x [- 1]",
      " stop_7+. x [-0x8000000000000000]",
      " stop_7+. x [FFFFFFFFFFFFFFFF]",
      " stop_7+. x [10000000000000000]",
      " stop_7+. x [-FFFFFFFFFFFFFFFFF]",
      " stop_7+. x [123456789ABCDEF0123]",
      " stop_7+. " + w95 + " [1]",
      " stop_7+. " + w96 + " [1]",
      " stop_7+. " + w96 + "[1]",
      std::string(" stop_7+. x\0 [1]", 16),
      std::string(" stop_7+. x [1\0F]", 17),
      std::string(" stop_7+\0. x [1]", 16),
      " stop_7+. \260\261\262 [\333]",
  };
  for (const std::string& c : cases) CompareStop(c);
}

// Numbers beyond 32 bits are read whole on every machine, so that a damaged
// or made-up header or stop line gets the same answer on a 32-bit one.
TEST(LineFieldsTest, NumbersBeyondThirtyTwoBits) {
  HeaderFields f;
  ASSERT_EQ(ScanHeaderFields("4294967297 of 3000000000 FOO.ZIP 2147483648 a b c d e", &f), 10);
  EXPECT_EQ(f.part, 4294967297);
  EXPECT_EQ(f.partCount, 3000000000);
  EXPECT_EQ(f.size, 2147483648);
  std::string_view name;
  uint64_t stamp = 0;
  ASSERT_EQ(ScanStopFields(" stop_7+. x [123456789]", &name, &stamp), 2);
  EXPECT_EQ(stamp, 0x123456789u);
  // Cut to the 32 bits of the metafile's stamp as the decoder keeps it.
  EXPECT_EQ(static_cast<uint32_t>(stamp), 0x23456789u);
}

// Real lines, then each damaged again and again: blanks, signs, digits, NUL
// bytes and long runs put in, taken out and changed anywhere.
TEST(LineFieldsTest, DamagedLinesAsSscanfReadsThem) {
  // The seed is fixed, so the line number reported with a failure leads to the same text when the
  // same build runs again.
  std::mt19937 rng(11);
  for (int n = 0; n < 20000; ++n) {
    const std::string header = Header(rng);
    const std::string stop = Stop(rng);
    if (n % 10 == 0) {
      CompareHeader(header);
      CompareStop(stop);
    }
    CompareHeader(Mutated(header, rng));
    CompareStop(Mutated(stop, rng));
    // Stops at the first text that differs; later ones would only bury it in messages.
    if (HasFailure()) {
      ADD_FAILURE() << "line " << n;
      return;
    }
  }
}

// Texts made only of the bytes that matter, in every arrangement the
// generator meets.
TEST(LineFieldsTest, RandomTextsAsSscanfReadsThem) {
  std::mt19937 rng(12);
  for (int n = 0; n < 20000; ++n) {
    std::string text(rng() % 40, ' ');
    for (char& c : text) c = Interesting(rng);
    CompareHeader(text);
    CompareStop(text);
    // Random text hardly ever begins with the stop mark, so alone it tests little but the first
    // literals. The two prefixes take the reader on to the word and to the hexadecimal number.
    CompareStop(" stop_7+. " + text);
    CompareStop(" stop_7+. x [" + text);
    if (HasFailure()) {
      ADD_FAILURE() << "text " << n;
      return;
    }
  }
}

}  // namespace

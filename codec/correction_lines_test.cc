#include "codec/correction_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codec/line_io.h"
#include "common/dos_file.h"

namespace {

std::unique_ptr<DosFile> FileOf(const std::string& bytes) {
  auto file = DosFile::Temp();
  EXPECT_TRUE(file && file->Write(bytes) && file->Seek(0, SEEK_SET));
  return file;
}

// Every line ReadTextLine gives, with the offset after it, "-1" at the end.
std::vector<std::string> Reference(const std::string& bytes, int max) {
  auto file = FileOf(bytes);
  std::vector<std::string> out;
  char buf[256];
  for (;;) {
    int len = ReadTextLine(buf, max, *file);
    if (len < 0) break;
    out.push_back(std::string(buf, len) + "@" + std::to_string(file->Tell()));
  }
  out.push_back("-1");
  return out;
}

std::vector<std::string> Lines(TextLines& lines, int max) {
  std::vector<std::string> out;
  char buf[256];
  for (;;) {
    int len = lines.Next(buf, max);
    if (len < 0) break;
    EXPECT_EQ(buf[len], '\0');
    out.push_back(std::string(buf, len) + "@" + std::to_string(lines.Offset()));
  }
  out.push_back("-1");
  return out;
}

// The same lines, offsets and end as ReadTextLine, also after a rewind, for
// a buffer that holds the file and for buffers that hold a line or two.
TEST(TextLinesTest, ReadsAsReadTextLine) {
  using namespace std::string_literals;
  std::vector<std::string> inputs = {""s,
                                     "a"s,
                                     "a\n"s,
                                     "a\r"s,
                                     "a\r\n"s,
                                     "a\rb"s,
                                     "\r\r\n\n\r"s,
                                     "\n\n"s,
                                     "abc\r\ndef\nghi"s,
                                     "ab\0c\r\n\0\n"s,
                                     "12345678"s,
                                     "12345678\r\n"s,
                                     "1234567\r\n"s,
                                     "12345678\n9"s,
                                     "123456789\r"s};
  std::mt19937 random(7);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\0', ' '};
  for (int i = 0; i < 300; ++i) {
    std::string s(random() % 200, 'a');
    for (char& c : s) c = alphabet[random() % sizeof alphabet];
    inputs.push_back(s);
  }
  for (const std::string& input : inputs) {
    for (int max : {1, 3, 8, 80}) {
      const std::vector<std::string> expected = Reference(input, max);
      for (size_t capacity :
           {size_t(max) + 1, size_t(max) + 5, size_t(64), size_t(65536)}) {
        auto file = FileOf(input);
        TextLines lines(capacity);
        lines.Start(*file, 0);
        ASSERT_EQ(Lines(lines, max), expected)
            << "input \"" << input << "\" max " << max << " capacity " << capacity;
        ASSERT_TRUE(lines.Rewind());
        ASSERT_EQ(Lines(lines, max), expected)
            << "again: input \"" << input << "\" max " << max << " capacity " << capacity;
      }
    }
  }
}

// Reading from an offset, as a seal of a report in the middle of a mail
// file does: offsets stay those of the file, and a rewind goes back there.
TEST(TextLinesTest, StartsAtAnOffset) {
  auto file = FileOf("skip\nline one\r\nline two\n");
  ASSERT_TRUE(file->Seek(5, SEEK_SET));
  TextLines lines(16);
  lines.Start(*file, 5);
  char buf[96];
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(lines.Next(buf, 80), 9);
    EXPECT_STREQ(buf, "line one\n");
    EXPECT_EQ(lines.Offset(), 15);
    ASSERT_EQ(lines.Next(buf, 80), 9);
    EXPECT_STREQ(buf, "line two\n");
    EXPECT_EQ(lines.Offset(), 24);
    ASSERT_TRUE(lines.Rewind());
  }
}

}  // namespace

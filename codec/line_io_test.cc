#include "codec/line_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/code_format.h"
#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"

namespace {

class LineIoTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearFaults(); }

  // All lines of |bytes| read with pieces of |max|; the last entry of the
  // result is what ended the reading.
  std::vector<std::string> ReadAll(const std::string& bytes, int max,
                                   FileKind kind = FileKind::kBinary) {
    tmp_.Put("in.txt", bytes);
    auto in = DosFile::Open(tmp_.Path("in.txt"), OpenMode::kRead, kind);
    EXPECT_TRUE(in);
    std::vector<std::string> lines;
    std::vector<char> buf(max + 1, '\x55');
    for (int guard = 0; guard < 1000; ++guard) {
      int n = ReadTextLine(buf.data(), max, *in);
      if (n < 0) break;
      EXPECT_LE(n, max);
      EXPECT_EQ(buf[n], '\0');
      lines.emplace_back(buf.data(), n);
    }
    return lines;
  }

  TempDirForTest tmp_;
};

using Lines = std::vector<std::string>;

TEST_F(LineIoTest, ReadTextLineLineEnds) {
  struct Case {
    std::string bytes;
    int max;
    Lines lines;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", 80, {"a\n", "b\n", ""}},
      {"a\nb\n", 80, {"a\n", "b\n", ""}},
      {"a\rb\r", 80, {"a\n", "b\n"}},  // the last CR ends the stream by its peek
      {"a\rb", 80, {"a\n", "b"}},
      {"a\r\rb", 80, {"a\n", "\n", "b"}},
      {"last", 80, {"last"}},
      {"", 80, {""}},
      {"\n", 80, {"\n", ""}},
      {"abcdefgh\n", 3, {"abc", "def", "gh\n", ""}},
      {"abc\n", 3, {"abc", "\n", ""}},
      {"ab\r\ncd", 2, {"ab", "\n", "cd", ""}},  // a full piece does not look ahead
      {std::string("n\0l\n", 4), 80, {std::string("n\0l\n", 4), ""}},
      {"\xB0\xB1\xFF\xFC\r\n", 80, {"\xB0\xB1\xFF\xFC\n", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes, c.max), c.lines) << '"' << c.bytes << "\" max " << c.max;
  }
}

TEST_F(LineIoTest, ReadTextLineInTextMode) {
  EXPECT_EQ(ReadAll("x\r\ny\r\n", 80, FileKind::kText), (Lines{"x\n", "y\n", ""}));
}

TEST_F(LineIoTest, ReadTextLineOfAFullCodeLine) {
  uint8_t bytes[62] = {};
  char line[kLineBufSize];
  BuildCodeLine(bytes, 0, line);
  std::string text(line, 69);
  Lines lines = ReadAll(text + "\r\n" + text + "\r\n", 80);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 70u);
  EXPECT_EQ(lines[0], text + "\n");
}

TEST_F(LineIoTest, ReadErrorEndsTheReading) {
  tmp_.Put("in.txt", std::string(40000, 'a'));
  auto in = DosFile::Open(tmp_.Path("in.txt"), OpenMode::kRead, FileKind::kBinary);
  ASSERT_TRUE(in);
  InjectFault(FileOp::kRead, 2, EIO);
  char buf[101];
  int lines = 0;
  while (ReadTextLine(buf, 100, *in) >= 0 && lines < 1000) ++lines;
  EXPECT_LT(lines, 1000);
  EXPECT_TRUE(in->Error());
}

// The decoder writes the first n bytes of each decoded line: the file
// holds exactly those, and the zero line gives zeros.
TEST_F(LineIoTest, PutByteCheckedWritesTheFirstBytesOfADecodedLine) {
  std::mt19937 rng(9);
  uint8_t bytes[62];
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  char line[kLineBufSize];
  BuildCodeLine(bytes, 3, line);
  auto out = DosFile::Open(tmp_.Path("out.bin"), OpenMode::kWrite, FileKind::kBinary);
  ASSERT_TRUE(out);
  std::string expected;
  uint8_t decoded[62];
  for (size_t n = 0; n <= 62; ++n) {
    DecodeCodeLine(line, decoded);
    ASSERT_EQ(PutByteChecked(decoded, n, *out), 0);
    expected.append(reinterpret_cast<char*>(bytes), n);
  }
  ASSERT_TRUE(out->Close());
  EXPECT_EQ(tmp_.Get("out.bin"), expected);

  uint8_t zeros[62] = {};
  BuildCodeLine(zeros, 0, line);
  out = DosFile::Open(tmp_.Path("zero.bin"), OpenMode::kWrite, FileKind::kBinary);
  DecodeCodeLine(line, decoded);
  ASSERT_EQ(PutByteChecked(decoded, 62, *out), 0);
  ASSERT_EQ(PutByteChecked(decoded, 1, *out), 0);
  ASSERT_TRUE(out->Close());
  EXPECT_EQ(tmp_.Get("zero.bin"), std::string(63, '\0'));
}

TEST_F(LineIoTest, FailedWriteIsReported) {
  uint8_t zeros[62] = {};
  auto out = DosFile::Open(tmp_.Path("out.bin"), OpenMode::kWrite, FileKind::kBinary);
  ASSERT_TRUE(out);
  out->SetBuffer(16);
  InjectFault(FileOp::kWrite, 1, ENOSPC);
  testing::internal::CaptureStdout();
  EXPECT_EQ(PutByteChecked(zeros, sizeof zeros, *out), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nWrite error.\n");
  out->Close();
}

}  // namespace

#include "codec/line_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec/code_format.h"
#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"
#include "common/text_reader.h"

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
    // One byte more than max, for the NUL. The 0x55 filling makes a terminator that was not
    // written visible.
    std::vector<char> buf(max + 1, '\x55');
    // Bounds the loop in case the end is never reported.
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
  // The end is noticed only when a read runs into it. "last" meets it while looking for more
  // characters, so the next call gives -1; after "b\n" it is still unseen, and one more call
  // returns an empty line.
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
  // 69 characters and one line feed: the CR LF pair counts once.
  EXPECT_EQ(lines[0].size(), 70u);
  EXPECT_EQ(lines[0], text + "\n");
}

// The decoder takes code lines where they lie (TakeCodeLine) and leaves the
// rest to the line reader: over every kind of text, and with the buffer's
// end at every place in a line, that reads exactly the lines, and leaves the
// stream exactly where, the line reader alone does.
TEST_F(LineIoTest, TakenCodeLinesAreTheLinesTheReaderReads) {
  uint8_t bytes[62];
  for (int i = 0; i < 62; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 5);
  char built[kLineBufSize];
  BuildCodeLine(bytes, 7, built);
  const std::string code(built, 69);
  auto with = [&](size_t at, char c) {
    std::string line = code;
    line[at] = c;
    return line;
  };
  const std::string pieces[] = {
      code + "\n",
      code + "\r\n",
      code + "\r",
      code + "\r\r\n",
      code + "\n\r",
      code + "\r" + code + "\n",  // a lone CR before the next line
      with(30, '\r') + "\n",
      with(0, '\n') + "\r\n",
      with(68, '\n') + "\n",
      with(12, ' ') + "\n",
      with(40, '\t') + "\r\n",
      with(5, '\0') + "\n",
      with(67, '\x20') + "\r\n",
      with(20, '\x21') + "\n",
      with(50, '\xFF') + "\n",
      code.substr(0, 68) + "\n",
      code.substr(0, 68) + "\r\n",
      code + "x\n",
      code + code.substr(0, 20) + "\r\n",  // longer than the reader's maximum
      " stop_7+. FOO.P01 [5A8C6E21]\r\n",
      "\r\n",
      "\n",
      "",
  };
  std::mt19937 rng(23);
  std::vector<std::string> texts;
  for (const std::string& p : pieces) {
    texts.push_back(p);
    texts.push_back(p + p);
    texts.push_back(code + "\n" + p);
    texts.push_back(p + code);         // a code line cut at the end by the end
    texts.push_back(p + code + "\r");  // ... or with only its CR
    texts.push_back(p + code.substr(0, 40));
  }
  for (int t = 0; t < 40; ++t) {
    std::string text;
    for (int n = 0; n < 30; ++n) text += pieces[rng() % std::size(pieces)];
    texts.push_back(text);
  }
  int taken = 0;
  for (size_t t = 0; t < texts.size(); ++t) {
    tmp_.Put("in.txt", texts[t]);
    for (size_t buffer :
         {size_t(16), size_t(69), size_t(70), size_t(71), size_t(72), size_t(100),
          size_t(139), size_t(140), size_t(141), kStreamBuffer}) {
      auto a = DosFile::Open(tmp_.Path("in.txt"), OpenMode::kRead, FileKind::kBinary);
      auto b = DosFile::Open(tmp_.Path("in.txt"), OpenMode::kRead, FileKind::kBinary);
      ASSERT_TRUE(a && b);
      a->SetBuffer(buffer);
      b->SetBuffer(buffer);
      TextReader readerA(*a), readerB(*b);
      for (int n = 0; n < 2000; ++n) {
        TextLine lineA;
        std::optional<TextLine> otherA;
        bool fast = TakeCodeLine(*a, &lineA);
        if (!fast) {
          otherA = readerA.Line(80);
          if (otherA) lineA = *otherA;
        }
        const std::optional<TextLine> lineB = readerB.Line(80);
        ASSERT_EQ(fast || otherA.has_value(), lineB.has_value()) << t << " " << buffer;
        if (!lineB) break;
        taken += fast;
        ASSERT_EQ(lineA.text, lineB->text) << t << " " << buffer << " line " << n;
        ASSERT_EQ(lineA.ended, lineB->ended) << t << " " << buffer << " line " << n;
        ASSERT_EQ(a->Tell(), b->Tell()) << t << " " << buffer << " line " << n;
      }
    }
  }
  EXPECT_GT(taken, 1000);  // the fast way was taken, not only the reader's

  // A stream in text mode is left to the reader.
  tmp_.Put("in.txt", code + "\r\n" + code + "\r\n");
  auto text = DosFile::Open(tmp_.Path("in.txt"), OpenMode::kRead, FileKind::kText);
  ASSERT_TRUE(text);
  ASSERT_TRUE(text->FillBuffer());
  TextLine line;
  EXPECT_FALSE(TakeCodeLine(*text, &line));
}

TEST_F(LineIoTest, ReadErrorEndsTheReading) {
  tmp_.Put("in.txt", std::string(40000, 'a'));
  auto in = DosFile::Open(tmp_.Path("in.txt"), OpenMode::kRead, FileKind::kBinary);
  ASSERT_TRUE(in);
  InjectFault(FileOp::kRead, 2, EIO);
  char buf[101];
  int lines = 0;
  while (ReadTextLine(buf, 100, *in) >= 0 && lines < 1000) ++lines;
  // 40000 bytes make at most 400 pieces of 100 and a shorter one, so 1000 would mean empty lines
  // returned without end.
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

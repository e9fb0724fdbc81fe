/*
 * Runs LineReader and ReadTextLine over the same bytes and compares what they return, so that
 * ReadTextLine is the reference for line ends, length limits and the end of the stream. A second
 * test makes a read fail and checks that the reader stops and stays stopped.
 */
#include "codec/line_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "codec/line_io.h"
#include "common/temp_dir_for_test.h"

namespace {

// Every line both readers give for |bytes| with |max|, as "len:text|".
std::string Lines(const TempDirForTest& tmp, const std::string& bytes, int max, bool fast) {
  tmp.Put("in", bytes);
  auto f = DosFile::Open(tmp.Path("in"), OpenMode::kRead, FileKind::kBinary);
  if (!f) return "<open failed>";
  LineReader reader(*f);
  std::string out;
  // One byte more than |max| for the NUL, so even a |max| of 0 has a byte to write to.
  std::vector<char> buf(max + 1);
  // With |max| 0 Read returns 0 each time and never reaches the end, so this bound is what ends
  // the loop then.
  for (int i = 0; i < 100000; ++i) {
    int n = fast ? reader.Read(buf.data(), max) : ReadTextLine(buf.data(), max, *f);
    out += std::to_string(n) + ":" + std::string(buf.data(), n < 0 ? 0 : n) + "|";
    if (n < 0) break;
  }
  return out;
}

TEST(LineReaderTest, SameLinesAsReadTextLine) {
  TempDirForTest tmp;
  std::vector<std::string> cases = {
      "", "\n", "\r", "\r\n", "a", "a\n", "a\r", "a\r\n", "a\n\n", "a\r\rb", "a\r\r\nb\n",
      std::string("x\0y\n", 4), std::string(80, 'z') + "\n", std::string(81, 'z') + "\r\n",
      std::string(200, 'q'), "line one\r\nline two\r\n\r\n/EX\r\n",
  };
  // A CR LF pair split across the reader's blocks, and long random texts.
  cases.push_back(std::string(kStreamBuffer - 1, 'a') + "\r\nb");
  // The CR is the last byte of the file: the search for an LF after it meets the end, yet this
  // line is still returned and only the next call gives -1.
  cases.push_back(std::string(kStreamBuffer - 1, 'a') + "\r");
  cases.push_back(std::string(kStreamBuffer, 'a') + "\nb");
  std::mt19937 rng(5);
  for (int k = 0; k < 4; ++k) {
    std::string text(40000, '\0');
    for (char& c : text) {
      unsigned r = rng() % 40;
      c = r == 0 ? '\r' : r == 1 ? '\n' : static_cast<char>(rng());
    }
    cases.push_back(text);
  }
  for (const std::string& bytes : cases) {
    for (int max : {0, 1, 2, 5, 69, 80, 81}) {
      EXPECT_EQ(Lines(tmp, bytes, max, true), Lines(tmp, bytes, max, false))
          << "max " << max << " input of " << bytes.size() << ": " << bytes.substr(0, 40);
    }
  }
}

TEST(LineReaderTest, ReadErrorEndsTheLines) {
  TempDirForTest tmp;
  tmp.Put("in", std::string(3 * kStreamBuffer, 'a'));
  auto f = DosFile::Open(tmp.Path("in"), OpenMode::kRead, FileKind::kBinary);
  ASSERT_TRUE(f);
  InjectFault(FileOp::kRead, 2, EIO);
  LineReader reader(*f);
  char buf[100];
  int lines = 0;
  while (reader.Read(buf, 80) >= 0 && lines < 10000) ++lines;
  EXPECT_LT(lines, 10000);
  // The end is remembered, so a further call gives -1 again.
  EXPECT_EQ(reader.Read(buf, 80), -1);
  ClearFaults();
}

}  // namespace

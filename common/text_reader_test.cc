// The reader against the reading it stands for: a line or a piece at a time
// with DosFile::Getc, written out below as the plain loops they are. For
// every input, rule, limit, kind of stream, buffer size and read error the
// two must give the same lines, leave the stream at the same position with
// the same indicators, and make the same calls of the file layer.
#include "common/text_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"

namespace {

using namespace std::string_literals;

// The line rule a character at a time.
int GetcLine(char* buf, int max, DosFile& in) {
  if (in.Eof() || in.Error()) {
    if (max >= 0) buf[0] = '\0';
    return -1;
  }
  int n = 0;
  while (n < max) {
    int c = in.Getc();
    if (c < 0) break;
    if (c == '\r') {
      buf[n++] = '\n';
      int next = in.Getc();
      if (next >= 0 && next != '\n') in.Ungetc(next);
      break;
    }
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return n;
}

// The piece rule a character at a time.
PieceEnd GetcPiece(DosFile& in, size_t max, std::string& piece) {
  piece.clear();
  while (piece.size() < max) {
    int c = in.Getc();
    if (c < 0) {
      if (in.Error()) return PieceEnd::kError;
      return piece.empty() ? PieceEnd::kNone : PieceEnd::kEndOfFile;
    }
    piece += char(c);
    if (c == '\n') return PieceEnd::kLineEnd;
  }
  return PieceEnd::kFull;
}

struct Stream {
  OpenMode mode;
  FileKind kind;
  size_t buffer;
};

std::string Describe(const Stream& s) {
  return std::string(s.mode == OpenMode::kRead ? "read" : "update") +
         (s.kind == FileKind::kText ? " text" : " binary") + " buffer " +
         std::to_string(s.buffer);
}

// One text per step ("result:text" and where the stream stands after it),
// for every step until the end; |step| reads one line or piece.
using Step = std::function<std::string(DosFile&)>;
std::string Trace(const std::string& path, const Stream& s, int failRead, const Step& step) {
  auto f = DosFile::Open(path, s.mode, s.kind);
  if (!f) return "<open failed>";
  f->SetBuffer(s.buffer);
  if (failRead > 0) InjectFault(FileOp::kRead, failRead, EIO);
  std::string out;
  for (int i = 0; i < 2000; ++i) {
    const long calls = FileLayerCalls();
    std::string got = step(*f);
    out += got + " @" + std::to_string(f->Tell()) + (f->Eof() ? " eof" : "") +
           (f->Error() ? " error" : "") + " calls " + std::to_string(FileLayerCalls() - calls) +
           "\n";
    if (got.starts_with("-1") || got.starts_with("none") || got.starts_with("error")) break;
  }
  ClearFaults();
  return out;
}

std::string LineStep(DosFile& f, int max, bool reader) {
  std::vector<char> buf(static_cast<size_t>(max) + 1);
  int n = reader ? TextReader(f).Read(buf.data(), max) : GetcLine(buf.data(), max, f);
  if (n >= 0 && buf[static_cast<size_t>(n)] != '\0') return "no NUL";
  return std::to_string(n) + ":" + std::string(buf.data(), n < 0 ? 0 : n);
}

std::string PieceStep(DosFile& f, size_t max, bool reader) {
  std::string piece;
  PieceEnd end;
  if (reader) {
    TextReader textReader(f);
    TextLine read;
    end = textReader.Piece(max, &read);
    piece = std::string(read.text) + (read.ended ? "\n" : "");
  } else {
    end = GetcPiece(f, max, piece);
  }
  static const char* const kNames[] = {"end", "full", "eof", "none", "error"};
  return kNames[static_cast<int>(end)] + ":"s + piece;
}

std::vector<std::string> Inputs() {
  std::vector<std::string> inputs = {
      "", "\n", "\r", "\r\n", "a", "a\n", "a\r", "a\r\n", "a\n\n", "a\r\rb", "a\r\r\nb\n",
      "\r\r\n\n\r", "\r\r\r\n", "ab\0c\r\n\0\n"s, std::string(80, 'z') + "\n",
      std::string(81, 'z') + "\r\n", std::string(200, 'q'), "line one\r\nline two\r\n\r\n/EX\r\n",
  };
  std::mt19937 rng(5);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\0', ' '};
  for (int i = 0; i < 60; ++i) {
    std::string s(rng() % 300, 'a');
    for (char& c : s) c = alphabet[rng() % sizeof alphabet];
    inputs.push_back(s);
  }
  // Long lines with their ends spread out, as the bulk readers meet them.
  for (int i = 0; i < 3; ++i) {
    std::string s(40000, '\0');
    for (char& c : s) {
      unsigned r = rng() % 70;
      c = r == 0 ? '\r' : r == 1 ? '\n' : static_cast<char>(rng());
    }
    inputs.push_back(s);
  }
  return inputs;
}

const Stream kStreams[] = {
    {OpenMode::kRead, FileKind::kBinary, 2},     {OpenMode::kRead, FileKind::kBinary, 3},
    {OpenMode::kRead, FileKind::kBinary, 7},     {OpenMode::kRead, FileKind::kBinary, 64},
    {OpenMode::kRead, FileKind::kBinary, 16384}, {OpenMode::kRead, FileKind::kText, 2},
    {OpenMode::kRead, FileKind::kText, 3},       {OpenMode::kRead, FileKind::kText, 7},
    {OpenMode::kRead, FileKind::kText, 16384},   {OpenMode::kUpdate, FileKind::kBinary, 5},
    {OpenMode::kUpdate, FileKind::kBinary, 16384}, {OpenMode::kUpdate, FileKind::kText, 5},
};

// For every input, stream and limit, with and without a failing read: the
// steps of the reader against those of Getc. A long input is read only
// through buffers that hold more than a line, and with the longer limits:
// the short inputs try the rest. |step(f, max, reader)|.
template <typename Max, typename StepOf>
void ExpectSameAsGetc(std::initializer_list<Max> maxes, Max slowBelow, StepOf step) {
  TempDirForTest tmp;
  const std::string path = tmp.Path("in");
  for (const std::string& input : Inputs()) {
    tmp.Put("in", input);
    for (const Stream& s : kStreams) {
      for (Max max : maxes) {
        if (input.size() > 1000 && (s.buffer < 64 || max < slowBelow)) continue;
        for (int failRead : {0, 1, 2, 3}) {
          auto read = [&](bool reader) {
            return Trace(path, s, failRead, [&](DosFile& f) { return step(f, max, reader); });
          };
          ASSERT_EQ(read(true), read(false))
              << Describe(s) << ", max " << max << ", failing read " << failRead
              << ", input of " << input.size() << ": " << input.substr(0, 40);
        }
      }
    }
  }
}

TEST(TextReader, LinesAsGetcReadsThem) {
  ExpectSameAsGetc<int>({1, 2, 3, 8, 69, 80, 81}, 69, LineStep);
}

// A limit of no characters gives empty lines and reads nothing, until the
// stream is at its end.
TEST(TextReader, NoCharactersAtAll) {
  TempDirForTest tmp;
  tmp.Put("in", "ab\n");
  auto f = DosFile::Open(tmp.Path("in"), OpenMode::kRead, FileKind::kBinary);
  ASSERT_TRUE(f);
  const long calls = FileLayerCalls();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(LineStep(*f, 0, true), "0:");
  EXPECT_EQ(FileLayerCalls(), calls);
  EXPECT_EQ(f->Tell(), 0);
  while (!f->Eof()) f->Getc();
  EXPECT_EQ(LineStep(*f, 0, true), "-1:");
}

TEST(TextReader, PiecesAsGetcReadsThem) {
  ExpectSameAsGetc<size_t>({1, 2, 3, 8, 81, 1024}, 81, PieceStep);
}

// Reading may go on with the stream itself between lines, at the byte
// after the line.
TEST(TextReader, TheStreamGoesOnAfterTheLine) {
  TempDirForTest tmp;
  tmp.Put("in", "first\r\nsecond\nthird");
  auto f = DosFile::Open(tmp.Path("in"), OpenMode::kRead, FileKind::kBinary);
  ASSERT_TRUE(f);
  TextReader reader(*f);
  EXPECT_EQ(reader.Line(80)->text, "first");
  EXPECT_EQ(f->Getc(), 's');
  EXPECT_EQ(reader.Line(80)->text, "econd");
  ASSERT_TRUE(f->Seek(2, SEEK_SET));
  EXPECT_EQ(reader.Line(80)->text, "rst");
  std::optional<TextLine> last = reader.Line(80);
  ASSERT_TRUE(f->Seek(-5, SEEK_END));
  last = reader.Line(80);
  EXPECT_EQ(last->text, "third");
  EXPECT_FALSE(last->ended);
  EXPECT_FALSE(reader.Line(80));
}

// A line that lies in one fill of the buffer is handed out where it lies;
// one that spans two fills is put together in the reader's own memory.
TEST(TextReader, LinesAreViewsIntoTheStreamsBuffer) {
  TempDirForTest tmp;
  tmp.Put("in", std::string(10, 'a') + "\n" + std::string(10, 'b') + "\n");
  auto f = DosFile::Open(tmp.Path("in"), OpenMode::kRead, FileKind::kBinary);
  ASSERT_TRUE(f);
  f->SetBuffer(16);
  TextReader reader(*f);
  std::optional<TextLine> line = reader.Line(80);
  ASSERT_TRUE(line);
  const std::string_view rest = f->Buffered();
  EXPECT_EQ(line->text.data() + line->size(), rest.data());
  EXPECT_EQ(rest, "bbbbb");
  line = reader.Line(80);
  EXPECT_EQ(line->text, std::string(10, 'b'));
  EXPECT_TRUE(line->ended);
}

// A file that the buffer holds whole is read again from memory, and the
// lines after the rewind make only the read that finds the end; a longer
// one is read again from the disk, after one seek.
TEST(TextReader, RewindReadsAgainFromMemoryWhenTheBufferHoldsTheFile) {
  TempDirForTest tmp;
  struct Case {
    size_t length;
    long calls;  // of the file layer for the rewind and the lines after it
  };
  const std::string line = std::string(70, 'x') + "\r\n";
  for (const Case& c : {Case{0, 1}, Case{72 * 10, 1}, Case{72 * 227, 1}, Case{72 * 228, 4}}) {
    std::string text;
    while (text.size() < c.length) text += line;
    tmp.Put("in", text);
    auto f = DosFile::Open(tmp.Path("in"), OpenMode::kUpdate, FileKind::kBinary);
    ASSERT_TRUE(f);
    TextReader reader(*f);
    int lines = 0;
    while (reader.Line(80) && lines < 1000) ++lines;
    const long before = FileLayerCalls();
    ASSERT_TRUE(f->Rewind());
    int again = 0;
    while (reader.Line(80) && again < 1000) ++again;
    EXPECT_EQ(again, lines) << c.length;
    EXPECT_EQ(FileLayerCalls() - before, c.calls) << c.length;
  }
}

// After a rewind the same lines at the same offsets, whether the buffer
// holds the whole file or a line or two of it.
TEST(TextReader, RewindGivesTheSameLinesAgain) {
  for (const std::string& input : Inputs()) {
    if (input.size() > 1000) continue;
    for (int max : {1, 3, 8, 80}) {
      for (size_t buffer : {size_t(max) + 1, size_t(max) + 5, size_t(64), size_t(65536)}) {
        auto f = DosFile::Temp();
        ASSERT_TRUE(f && f->Write(input) && f->Seek(0, SEEK_SET));
        f->SetBuffer(buffer);
        auto pass = [&] {
          std::string out;
          for (int i = 0; i < 1000; ++i) {
            const std::string got = LineStep(*f, max, true);
            out += got + " @" + std::to_string(f->Tell()) + "\n";
            if (got.starts_with("-1")) break;
          }
          return out;
        };
        const std::string first = pass();
        ASSERT_TRUE(f->Rewind());
        ASSERT_EQ(pass(), first) << "max " << max << " buffer " << buffer << ": " << input;
      }
    }
  }
}

}  // namespace

// The look for the code header and the copy of a message file against the
// readings they stand for, written out below as the plain loops they are:
// pieces of 79 characters one after another (ReadTextPiece), and the whole
// text through the stream's text mode in reads of kStreamBuffer characters
// with its line ends changed afterwards. For every input, buffer size and
// failing read the two must give the same result and the same bytes, leave
// the stream at the same position with the same indicators, and make the
// same calls of the file layer.
#include "feed/message_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"
#include "common/text_line.h"

namespace {

using namespace std::string_literals;

Found PieceByPiece(DosFile& in) {
  std::string piece;
  for (;;) {
    switch (ReadTextPiece(in, kMessagePiece, piece)) {
      case PieceEnd::kError:
        return Found::kReadError;
      case PieceEnd::kNone:
        return Found::kNone;
      default:
        break;
    }
    if (piece.compare(0, kCodeHeader.size(), kCodeHeader) == 0) return Found::kHeader;
  }
}

bool ThroughTextMode(DosFile& in, std::string_view lineEnd, std::string& out) {
  if (!in.Seek(0, SEEK_SET)) return false;
  std::string text;
  char buf[kStreamBuffer];
  size_t n;
  while ((n = in.Read(buf, sizeof buf)) > 0) text.append(buf, n);
  for (char c : text) {
    if (c == '\n') {
      out += lineEnd;
    } else {
      out += c;
    }
  }
  return !in.Error();
}

// What a step did and how it left the stream.
std::string Outcome(DosFile& f, long calls, const std::string& result) {
  return result + " @" + std::to_string(f.Tell()) + (f.Eof() ? " eof" : "") +
         (f.Error() ? " error" : "") + " calls " +
         std::to_string(FileLayerCalls() - calls);
}

// Opens |path| as the scanner opens a message file, with a buffer of
// |buffer| bytes and the |failRead|-th read from disk failing, and runs
// |step| on it.
std::string Trace(const std::string& path, size_t buffer, int failRead,
                  const std::function<std::string(DosFile&)>& step) {
  auto f = DosFile::Open(path, OpenMode::kRead, FileKind::kText);
  if (!f) return "<open failed>";
  f->SetBuffer(buffer);
  if (failRead > 0) InjectFault(FileOp::kRead, failRead, EIO);
  const long calls = FileLayerCalls();
  std::string result = step(*f);
  std::string out = Outcome(*f, calls, result);
  ClearFaults();
  return out;
}

std::string FoundName(Found found) {
  return found == Found::kHeader ? "header" : found == Found::kNone ? "none" : "error";
}

// Texts made of the bits a reader must tell apart: headers and near
// headers at and off the starts of pieces, lone CRs, CR LF pairs split by
// the buffer's end, lines just shorter and longer than a piece.
std::vector<std::string> Inputs() {
  std::vector<std::string> inputs = {
      "",
      "\n",
      "\r",
      "\r\n",
      " go_7+.",
      " go_7+",
      " go_7+.\r",
      "\r go_7+.",
      "\r\n go_7+.",
      "\n go_7+.\n",
      "a\r\r\n go_7+.",
      std::string(79, 'x') + " go_7+.",
      std::string(80, 'x') + " go_7+.",
      std::string(79, 'x') + "\r\n go_7+.",
      std::string(78, 'x') + "\r\r\n go_7+.",
      std::string(158, 'x') + " go_7+.",
      std::string(78, 'x') + "\r go_7+.",
      std::string(157, 'x') + "\r go_7+.",
      "one\r\ntwo\ngo\r\n go_7+. 001\r\nline\r\n stop_7+.\r\n",
      "ab\0c\r\n\0 go_7+.\n"s,
      "a go_7+.\n",
      "x\n  go_7+.\n",
      // A header that begins a line of exactly 79 characters (the first
      // piece of a file is always read through the reader).
      "x\n go_7+." + std::string(72, 'x') + "\nmore\n",
      "x\n go_7+." + std::string(72, 'x') + "\r\nmore\n",
      // A header piece whose CR LF pair the end of a buffer of 80 or of
      // 1,000 bytes cuts.
      "\n go_7+." + std::string(71, 'x') + "\r\nmore\n",
      std::string(920, 'a') + "\n go_7+." + std::string(71, 'x') + "\r\nmore\n",
  };
  std::mt19937 rng(23);
  const std::vector<std::string> bits = {"a",
                                         "bc",
                                         "\r",
                                         "\n",
                                         "\r\n",
                                         "\0"s,
                                         " ",
                                         " go_7+.",
                                         " go_7+",
                                         std::string(78, 'x'),
                                         std::string(79, 'y')};
  for (int i = 0; i < 150; ++i) {
    std::string s;
    const size_t length = rng() % 400;
    while (s.size() < length) s += bits[rng() % bits.size()];
    inputs.push_back(s);
  }
  // Texts of several reads of the copy, with line ends of every kind
  // spread out and a header late or not at all.
  for (int i = 0; i < 4; ++i) {
    std::string s(kStreamBuffer * 2 + 1000 * i, '\0');
    for (char& c : s) {
      unsigned r = rng() % 70;
      c = r == 0 ? '\r' : r == 1 ? '\n' : static_cast<char>(0x20 + rng() % 0x5F);
    }
    if (i % 2 == 1) s.insert(s.size() - 100, "\r\n go_7+. late\r\n");
    inputs.push_back(s);
  }
  // A CR last in a buffer of 1,000 or of 16,384 bytes, in texts of a
  // whole number of reads of the copy: whether the read after them is the
  // last one hangs on every character counted.
  inputs.push_back(std::string(999, 'a') + "\r\n" +
                   std::string(kStreamBuffer - 1000, 'b'));
  inputs.push_back(std::string(999, 'a') + "\rX" +
                   std::string(kStreamBuffer - 1001, 'b'));
  inputs.push_back(std::string(kStreamBuffer - 1, 'a') + "\r\n" +
                   std::string(kStreamBuffer, 'b'));
  return inputs;
}

// For every input, buffer and failing read (up to one after the last read
// of the file): |step(f, ours)| with ours against with the reference.
void ExpectSameAsReference(const std::function<std::string(DosFile&, bool)>& step) {
  TempDirForTest tmp;
  const std::string path = tmp.Path("M_000001.MES");
  for (const std::string& input : Inputs()) {
    tmp.Put("M_000001.MES", input);
    for (size_t buffer : {2, 3, 7, 64, 80, 1000, 16384}) {
      if (input.size() > 1000 && buffer < 1000) continue;
      // Every read of the long texts; the first ones of the short texts in
      // small buffers, whose many inputs try the rest.
      const int reads = std::min(static_cast<int>(2 * (input.size() / buffer) + 6),
                                 input.size() > 1000 ? 100 : 24);
      for (int failRead = 0; failRead <= reads; ++failRead) {
        auto run = [&](bool ours) {
          return Trace(path, buffer, failRead, [&](DosFile& f) { return step(f, ours); });
        };
        ASSERT_EQ(run(true), run(false))
            << "buffer " << buffer << ", failing read " << failRead << ", input of "
            << input.size() << ": " << ::testing::PrintToString(input.substr(0, 100));
      }
    }
  }
}

TEST(FindCodeHeader, AsPiecesOneAfterAnother) {
  ExpectSameAsReference([](DosFile& f, bool ours) {
    return FoundName(ours ? FindCodeHeader(f) : PieceByPiece(f));
  });
}

TEST(CopyMessageText, AsTheStreamsTextModeWithItsLineEndsChanged) {
  for (std::string_view lineEnd : {"\r\n", "\n"}) {
    ExpectSameAsReference([lineEnd](DosFile& f, bool ours) {
      std::string out = "head\r\n";
      const bool ok =
          ours ? CopyMessageText(f, lineEnd, out) : ThroughTextMode(f, lineEnd, out);
      return std::string(ok ? "ok" : "failed") + " errno " +
             std::to_string(ok ? 0 : DosErrno()) + ":" + out;
    });
  }
}

// The copy after the look, as the scanner makes them on one stream.
TEST(CopyMessageText, AfterTheLookForTheHeader) {
  ExpectSameAsReference([](DosFile& f, bool ours) {
    std::string out;
    const Found found = ours ? FindCodeHeader(f) : PieceByPiece(f);
    if (found != Found::kHeader) return FoundName(found);
    const bool ok =
        ours ? CopyMessageText(f, "\r\n", out) : ThroughTextMode(f, "\r\n", out);
    return std::string(ok ? "ok:" : "failed:") + out;
  });
}

TEST(AppendWithLineEnds, EachLineFeed) {
  std::string out = "x";
  AppendWithLineEnds(out, "\nS a\n\nb", "\r\n");
  EXPECT_EQ(out, "x\r\nS a\r\n\r\nb");
  AppendWithLineEnds(out, "\n", "\n");
  EXPECT_EQ(out, "x\r\nS a\r\n\r\nb\n");
}

}  // namespace

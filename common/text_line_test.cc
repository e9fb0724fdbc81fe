/*
 * Checks the piece reader and the configuration reader against real files in a temporary
 * directory. The tables pair the bytes on disk with the expected pieces, lines or results; their
 * tests write each file with Put, open it through DosFile in text mode and read until the reader
 * reports the end. One test injects a read fault to tell an error from the end of the file.
 */
#include "common/text_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"

namespace {

struct Piece {
  std::string text;
  PieceEnd end;
  bool operator==(const Piece&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Piece& p) {
  return os << "{\"" << p.text << "\", " << int(p.end) << "}";
}

// Writes disk to a file and collects pieces until kNone, which is not stored; an empty file
// therefore gives an empty list. Every call overwrites the same file "f".
std::vector<Piece> Pieces(const TempDirForTest& tmp, std::string_view disk, size_t max) {
  tmp.Put("f", disk);
  auto f = DosFile::Open(tmp.Path("f"), OpenMode::kRead, FileKind::kText);
  std::vector<Piece> out;
  std::string piece;
  for (PieceEnd e; (e = ReadTextPiece(*f, max, piece)) != PieceEnd::kNone;) {
    out.push_back({piece, e});
    if (e == PieceEnd::kError) break;
  }
  return out;
}

TEST(ReadTextPiece, PieceRule) {
  TempDirForTest tmp;
  using E = PieceEnd;
  // disk is what the file holds, with CR LF; the expected pieces hold "\n" alone, since text mode
  // drops the CR before max is counted: "ab\r\n" fits in 3.
  const struct {
    std::string disk;
    size_t max;
    std::vector<Piece> pieces;
  } cases[] = {
      {"ab\r\ncd\r\n", 81, {{"ab\n", E::kLineEnd}, {"cd\n", E::kLineEnd}}},
      {"ab\r\ncd", 81, {{"ab\n", E::kLineEnd}, {"cd", E::kEndOfFile}}},
      {"abcdefg\r\n", 3, {{"abc", E::kFull}, {"def", E::kFull}, {"g\n", E::kLineEnd}}},
      // A line of exactly |max| characters leaves its line end as a piece.
      {"abc\r\n", 3, {{"abc", E::kFull}, {"\n", E::kLineEnd}}},
      {"ab\r\n", 3, {{"ab\n", E::kLineEnd}}},
      {"\r\n\r\n", 81, {{"\n", E::kLineEnd}, {"\n", E::kLineEnd}}},
      {"", 81, {}},
      {std::string("a\0b\r\n", 5), 81, {{std::string("a\0b\n", 4), E::kLineEnd}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pieces(tmp, c.disk, c.max), c.pieces) << c.disk << " max " << c.max;
  }
}

// The file has content, so kError can come only from the injected fault; without the Error() check
// in ReadTextPiece the failure would look like the end of the file.
TEST(ReadTextPiece, ReadErrorIsNotEndOfFile) {
  TempDirForTest tmp;
  tmp.Put("f", "abc\r\n");
  auto f = DosFile::Open(tmp.Path("f"), OpenMode::kRead, FileKind::kText);
  InjectFault(FileOp::kRead, 1, EIO);
  std::string piece;
  EXPECT_EQ(ReadTextPiece(*f, 81, piece), PieceEnd::kError);
  ClearFaults();
}

TEST(ConfigLines, CommentsAndLastLine) {
  EXPECT_TRUE(IsConfigComment("# note\n"));
  EXPECT_TRUE(IsConfigComment("\n"));
  // The explicit length keeps the leading NUL, at which a plain literal would end up empty.
  EXPECT_TRUE(IsConfigComment(std::string_view("\0x\n", 3)));
  EXPECT_FALSE(IsConfigComment(" # note\n"));  // a blank first: an option line
  EXPECT_FALSE(IsConfigComment("   \n"));
  EXPECT_EQ(UpToNul(std::string_view("ab\0cd", 5)), "ab");

  TempDirForTest tmp;
  const struct {
    std::string disk;
    std::vector<std::string> lines;
  } cases[] = {
      {"# c\r\none\r\n\r\ntwo\r\n", {"one\n", "two\n"}},
      {"one\r\ntwo", {"one\n"}},  // the last line counts only with its line end
      // Lines are read whole up to 1,023 characters.
      {"#" + std::string(100, 'x') + "\r\nopt\r\n", {"opt\n"}},
      {std::string(81, 'y') + "\r\n", {std::string(81, 'y') + "\n"}},
      {std::string(1023, 'y') + "\r\n", {std::string(1023, 'y') + "\n"}},
      // A longer comment is passed over whole; so is the rest of a longer
      // line, which NextConfigLine reports as too long (below).
      {"#" + std::string(5000, 'x') + "\r\nopt\r\n", {"opt\n"}},
      {"#" + std::string(1023, 'x') + "\r\nopt\r\n", {"opt\n"}},
      {"   \r\n", {"   \n"}},
  };
  for (const auto& c : cases) {
    tmp.Put("KOVRAN.CFG", c.disk);
    // Stored as KOVRAN.CFG but opened as kovran.cfg, so the test also relies on the name being
    // found whatever its case.
    auto f = DosFile::Open(tmp.Path("kovran.cfg"), OpenMode::kRead, FileKind::kText);
    ASSERT_TRUE(f);
    std::vector<std::string> lines;
    std::string line;
    ConfigRead r;
    while ((r = NextConfigLine(*f, line)) == ConfigRead::kLine) lines.push_back(line);
    EXPECT_EQ(r, ConfigRead::kEnd) << c.disk;
    EXPECT_EQ(lines, c.lines) << c.disk;
  }
}

// 1,024 characters is the shortest line that is too long, as its line end no longer fits. The
// 2,048 case fills two pieces exactly, so that the skip ends on a piece holding just the line end.
TEST(NextConfigLine, LongerLineIsPassedOverWhole) {
  TempDirForTest tmp;
  const struct {
    std::string disk;
    std::vector<ConfigRead> reads;
  } cases[] = {
      {std::string(1024, 'y') + "\r\nopt\r\n",
       {ConfigRead::kTooLong, ConfigRead::kLine, ConfigRead::kEnd}},
      {std::string(5000, 'y') + "\r\nopt\r\n",
       {ConfigRead::kTooLong, ConfigRead::kLine, ConfigRead::kEnd}},
      {std::string(2048, 'y') + "\r\n", {ConfigRead::kTooLong, ConfigRead::kEnd}},
      // Without its line end the last line is not read, however long.
      {"opt\r\n" + std::string(3000, 'y'), {ConfigRead::kLine, ConfigRead::kEnd}},
  };
  for (const auto& c : cases) {
    tmp.Put("KOVRAN.CFG", c.disk);
    auto f = DosFile::Open(tmp.Path("kovran.cfg"), OpenMode::kRead, FileKind::kText);
    ASSERT_TRUE(f);
    std::vector<ConfigRead> reads;
    std::string line;
    do {
      reads.push_back(NextConfigLine(*f, line));
    } while (reads.back() == ConfigRead::kLine || reads.back() == ConfigRead::kTooLong);
    EXPECT_EQ(reads, c.reads) << c.disk.size() << " bytes";
  }
}

}  // namespace

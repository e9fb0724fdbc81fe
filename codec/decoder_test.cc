#include "codec/decoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "codec/code_format.h"
#include "codec/decoder_test_support.h"
#include "codec/error_report.h"
#include "codec/metafile.h"
#include "codec/rebuild.h"
#include "codec/tables.h"

namespace {

using DecoderTest = DecoderFixture;

TEST_F(DecoderTest, CleanPartsDecodeByteForByte) {
  for (size_t size : {size_t{1}, size_t{61}, size_t{62}, size_t{63}, size_t{186},
                      size_t{4960}, size_t{4961}, size_t{10000}, size_t{62 * 80 * 3}}) {
    const std::string data = TestData(size, static_cast<unsigned>(size));
    auto parts = EncodeForTest(data, "foo", "bin");
    Stage(parts);
    const std::string first = parts.size() == 1 ? "FOO.7PL" : "FOO.P01";
    report_.clear();
    EXPECT_EQ(Decode(first), 0) << size << console_;
    EXPECT_EQ(tmp_.Get("conv/foo.bin"), data) << size;
    EXPECT_TRUE(Files("work").empty()) << size << ": " << Files("work").front();
    EXPECT_EQ(report_,
              "\nDecoding successful! 'foo.bin', " + std::to_string(size) + " bytes.\n")
        << size;
    std::filesystem::remove(tmp_.Path("conv/foo.bin"));
  }
}

TEST_F(DecoderTest, ConsoleOfACleanDecode) {
  Stage(EncodeForTest(TestData(100), "foo", "bin"));
  ASSERT_EQ(Decode("FOO.7PL"), 0);
  const std::string w = ctx_.workDir;
  EXPECT_EQ(console_,
            "\nDecoding....File         Pt# of# Errors Rebuilt   Status\n" +
                Row("foo.7pl", 1, 1, 0, 0, "decoding...") +
                Row("foo.7pl", 1, 1, 0, 0, "decoding...") +
                Row("foo.7pl", 1, 1, 0, 0, "done...") +
                "\nMoving file to the converted directory.\n\n\nDeleting: " + w +
                "foo.7pl\r\n\nDecoding successful! 'foo.bin', 100 bytes.\n");
}

// The code lines are read where they lie in the part's buffer when they
// can be: whatever the line ends, whatever lines lie between them, and
// wherever the end of the 16 KB buffer falls in a line, the decode gives the
// same bytes and the same console as with the lines in the middle of it.
TEST_F(DecoderTest, LineEndsAndBufferEndsAnywhere) {
  const std::string data = TestData(4960, 17);
  const TestPart part = EncodeForTest(data, "foo", "bin")[0];
  auto text = [&](const std::string& eol, const std::string& between) {
    std::string out;
    for (size_t i = 0; i < part.lines.size(); ++i) {
      out += part.lines[i] + eol;
      if (i == 10) out += between;
    }
    return out;
  };
  // |size| bytes of mail text before the part.
  auto filler = [](size_t size) {
    std::string out;
    while (out.size() + 42 <= size) out += std::string(40, '-') + "\r\n";
    if (out.size() < size) out += std::string(size - out.size() - 1, '.') + "\n";
    return out.substr(0, size);
  };
  const std::string blanks = "a line with blanks " + std::string(50, '=') + "\r\n";
  const std::string longLine = std::string(150, 'L') + "\r\n";
  const struct {
    const char* name;
    std::string eol;
    std::string between;
  } variants[] = {
      {"CR LF", "\r\n", ""},
      {"LF", "\n", ""},
      {"CR", "\r", ""},
      {"CR CR LF", "\r\r\n", ""},
      {"blanks", "\r\n", blanks},
      {"long", "\n", longLine},
      {"cut code line", "\r\n", part.lines[12].substr(0, 40) + "\r\n"},
  };
  std::string clean;  // the console of the plain CR LF part
  for (const auto& v : variants) {
    const std::string body = text(v.eol, v.between);
    std::string reference;
    // The buffer's end falls in each place of the first code lines, with
    // the mail text before the part growing a byte at a time.
    std::vector<size_t> before = {0};
    for (size_t pre = 16384 - 460; pre <= 16384 - 180; ++pre) before.push_back(pre);
    for (size_t pre : before) {
      tmp_.Put("work/FOO.7PL", filler(pre) + body);
      report_.clear();
      ASSERT_EQ(Decode("FOO.7PL"), 0) << v.name << " " << pre << console_;
      ASSERT_EQ(tmp_.Get("conv/foo.bin"), data) << v.name << " " << pre;
      std::filesystem::remove(tmp_.Path("conv/foo.bin"));
      if (reference.empty()) reference = console_;
      ASSERT_EQ(console_, reference) << v.name << " " << pre;
    }
    if (clean.empty()) clean = reference;
    // Line ends alone change nothing a user sees.
    if (v.between.empty() && v.eol != "\r\r\n") {
      EXPECT_EQ(reference, clean) << v.name;
    }
    if (!v.between.empty() || v.eol == "\r\r\n") {
      EXPECT_NE(reference.find("### rebuilding a line ###"), std::string::npos) << v.name;
    }
  }
}

TEST_F(DecoderTest, RepairsOneCharacterChangedLostOrAdded) {
  const std::string data = TestData(400);
  enum Kind { kChange, kDrop, kAdd };
  const struct {
    Kind kind;
    size_t pos;
    int rebuilt;
  } cases[] = {
      {kChange, 0, 1},
      {kChange, 31, 1},
      {kChange, 63, 1},
      {kChange, 64, 1},
      {kChange, 66, 1},
      // Damage to the line check alone: no repair finds it, the line is
      // taken as it stands, and its data are right.
      {kChange, 67, 0},
      {kChange, 68, 0},
      {kDrop, 0, 1},
      {kDrop, 40, 1},
      {kDrop, 66, 1},
      {kDrop, 68, 0},
      {kAdd, 0, 1},
      {kAdd, 33, 1},
      {kAdd, 66, 1},
  };
  for (const auto& c : cases) {
    auto parts = EncodeForTest(data, "foo", "bin");
    std::string& line = parts[0].lines[TestPart::Code(2)];
    switch (c.kind) {
      case kChange:
        line[c.pos] = OtherSymbol(line, c.pos, 7);
        break;
      case kDrop:
        line.erase(c.pos, 1);
        break;
      case kAdd:
        line.insert(c.pos, 1, '#');
        break;
    }
    Stage(parts);
    EXPECT_EQ(Decode("FOO.7PL"), 0) << c.kind << " at " << c.pos;
    EXPECT_EQ(tmp_.Get("conv/foo.bin"), data) << c.kind << " at " << c.pos;
    EXPECT_NE(console_.find(Row("foo.7pl", 1, 1, 0, c.rebuilt, "done...")),
              std::string::npos)
        << c.kind << " at " << c.pos << console_;
    if (c.rebuilt) {
      EXPECT_NE(console_.find("### rebuilding a line ###"), std::string::npos);
    }
    std::filesystem::remove(tmp_.Path("conv/foo.bin"));
  }
}

// One character changed, lost or added at every position 0..66, one line
// each: all of them are repaired and the file decodes byte for byte. The
// last line of the part is left intact (it is never repaired).
TEST_F(DecoderTest, EveryPositionOfEveryKindIsRepaired) {
  const std::string data = TestData(kPartSize, 21);
  for (int kind = 0; kind < 3; ++kind) {
    auto parts = EncodeForTest(data, "foo", "bin");
    for (int n = 0; n < kLinesPerPart - 1; ++n) {
      std::string& line = parts[0].lines[TestPart::Code(n)];
      const std::string original = line;
      const size_t pos = static_cast<size_t>(n % 67);
      // A change for which an earlier candidate of the search also passes
      // both checks is rare, and not what this test is about: another
      // symbol is taken then.
      for (int step = 1; step < kSymbolCount; ++step) {
        line = original;
        if (kind == 0) line[pos] = OtherSymbol(original, pos, step);
        if (kind == 1) line.erase(pos, 1);
        if (kind == 2) line.insert(pos, 1, OtherSymbol(original, pos, step));
        char buf[kLineBufSize] = {};
        std::string withEnd = line + "\n";
        std::copy(withEnd.begin(), withEnd.end(), buf);
        if (kind == 1 || (RebuildLine(buf, static_cast<int>(withEnd.size()),
                                      RebuildMode::kCodeLine) == 1 &&
                          std::string(buf, kLineChars) == original))
          break;
      }
    }
    Stage(parts);
    EXPECT_EQ(Decode("FOO.7PL"), 0) << "kind " << kind;
    EXPECT_EQ(tmp_.Get("conv/foo.bin"), data) << "kind " << kind;
    EXPECT_NE(console_.find(Row("foo.7pl", 1, 1, 0, kLinesPerPart - 1, "done...")),
              std::string::npos)
        << "kind " << kind;
    std::filesystem::remove(tmp_.Path("conv/foo.bin"));
  }
}

// A changed data character that keeps the 14-bit tag CRC: the line check
// shows the damage, and the line is repaired instead of being taken as it
// stands.
TEST_F(DecoderTest, LineWhoseTagMatchesButCheckFailsIsRepaired) {
  const std::string data = TestData(kPartSize);
  auto clean = EncodeForTest(data, "foo", "bin");
  int foundLine = -1;
  std::string damaged;
  for (int n = 0; n < kLinesPerPart - 1 && foundLine < 0; ++n) {
    damaged = TagKeepingDamage(clean[0].lines[TestPart::Code(n)], true);
    if (!damaged.empty()) foundLine = n;
  }
  ASSERT_GE(foundLine, 0);
  auto parts = clean;
  parts[0].lines[TestPart::Code(foundLine)] = damaged;
  Stage(parts);
  EXPECT_EQ(Decode("FOO.7PL"), 0) << "line " << foundLine;
  EXPECT_EQ(tmp_.Get("conv/foo.bin"), data);
  EXPECT_NE(console_.find(Row("foo.7pl", 1, 1, 0, 1, "done...")), std::string::npos)
      << console_;

  // The same damage on the line expected last in the part is no repair
  // candidate: the line becomes a gap and is asked for.
  std::string lastDamaged = TagKeepingDamage(clean[0].lines[TestPart::Code(79)], false);
  if (lastDamaged.empty()) GTEST_SKIP() << "no tag-keeping damage for the last line";
  std::filesystem::remove(tmp_.Path("conv/foo.bin"));
  parts = clean;
  parts[0].lines[TestPart::Code(kLinesPerPart - 1)] = lastDamaged;
  Stage(parts);
  EXPECT_EQ(Decode("FOO.7PL"), 0);
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path("conv/foo.bin")));
  std::string meta = tmp_.Get("work/foo.7mf");
  EXPECT_EQ(meta.substr(0, kPartSize - kLineBytes),
            data.substr(0, kPartSize - kLineBytes));
  EXPECT_EQ(meta.substr(kPartSize - kLineBytes, kLineBytes),
            std::string(kLineBytes, '\0'));
}

// Damage to a data character, to the tag, or to the line check alone: the
// line expected last in its part is never repaired nor taken as it stands.
TEST_F(DecoderTest, DamagedLastLineOfAPartBecomesAGap) {
  const std::string data = TestData(300);  // lines 0..4, the last with 52 bytes
  for (size_t pos : {size_t{10}, size_t{65}, size_t{67}, size_t{68}}) {
    auto parts = EncodeForTest(data, "foo", "bin", 0x5A8C6E21);
    std::string& last = parts[0].lines[TestPart::Code(4)];
    last[pos] = OtherSymbol(last, pos);
    Stage(parts);
    std::filesystem::remove(tmp_.Path("mail/MAIL.IN"));
    EXPECT_EQ(Decode("FOO.7PL"), 0) << pos;
    EXPECT_NE(console_.find(Row("foo.7pl", 1, 1, 1, 0, "done...")), std::string::npos)
        << pos << console_;
    EXPECT_NE(console_.find("\nDecoding of 'foo.bin' not successful.\n"),
              std::string::npos)
        << pos;
    std::string expected = data.substr(0, 248) + std::string(52, '\0');
    MetaIndex index;
    index.name = index.longName = "foo.bin";
    index.size = 300;
    index.timestamp = 0x5A8C6E21;
    index.linesPerPart = 80;
    index.missingCount = 1;
    index.SetMissing(4);
    EXPECT_EQ(tmp_.Get("work/foo.7mf"), expected + MetaIndexBytes(index)) << pos;
    EXPECT_TRUE(std::filesystem::exists(tmp_.Path("work/FOO.7PL"))) << pos;
    EXPECT_FALSE(std::filesystem::exists(tmp_.Path("conv/foo.bin"))) << pos;
  }
}

// Lines missing in two parts: zeros in the gaps, the index, and the error
// report byte for byte with a seal that verifies.
TEST_F(DecoderTest, MissingLinesGiveMetafileIndexAndReport) {
  const std::string data = TestData(10000);
  auto parts = EncodeForTest(data, "foo", "bin", 0x5A8C6E21);
  // Part 1 loses lines 3 and 4, part 3 its line 0 (of 2), part 2 keeps all.
  parts[0].lines.erase(parts[0].lines.begin() + TestPart::Code(3),
                       parts[0].lines.begin() + TestPart::Code(5));
  parts[2].lines.erase(parts[2].lines.begin() + TestPart::Code(0));
  Stage(parts);
  EXPECT_EQ(Decode(), 0) << console_;
  EXPECT_EQ(report_, "");

  std::string expected = data;
  std::fill_n(expected.begin() + 3 * 62, 2 * 62, '\0');
  std::fill_n(expected.begin() + 2 * kPartSize, 62, '\0');
  MetaIndex index;
  index.name = index.longName = "foo.bin";
  index.size = 10000;
  index.timestamp = 0x5A8C6E21;
  index.linesPerPart = 80;
  index.missingCount = 3;
  for (int g : {3, 4, 160}) index.SetMissing(g);
  EXPECT_EQ(tmp_.Get("work/foo.7mf"), expected + MetaIndexBytes(index));
  for (const char* part : {"FOO.P01", "FOO.P02", "FOO.P03"})
    EXPECT_TRUE(std::filesystem::exists(tmp_.Path(std::string("work/") + part))) << part;

  std::string sealed =
      "7PLUS error report: FOO.BIN 050 10000\n01\n003 004 FFF\n03\n000 "
      "FFF\n[5A8C6E21]\n00\n";
  uint16_t crc = 0;
  for (unsigned char c : sealed) crc = CrcStep(crc, c);
  char field[16];
  std::snprintf(field, sizeof field, "CRC %04X", crc);
  const std::string report =
      "#\nSP DL1ABC @ DB0XYZ < TEST1\nFOO.ERR <+KOVRAN\n\n"
      "[Estimated least cor size: 0 Kb (at start point)]\n"
      "Please send a correction file for this error to KOVRAN @ TEST1\nThanks.\n\n"
      " go_text. FOO.ERR\n" +
      sealed + field + "\n stop_text.\n\n/EX\n";
  std::string crlf;
  for (char c : report) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(tmp_.Get("mail/MAIL.IN"), crlf);
  EXPECT_EQ(ReportCrc(mailFile_, "7PLUS error", "00\n", CrcMode::kVerify, 0), 0);
}

TEST_F(DecoderTest, ReportIsWithheldAboveTheLimit) {
  // 13 missing lines: an estimated correction of 13 * 79 = 1027 bytes.
  const struct {
    int32_t limit;
    bool withheld;
  } cases[] = {{-1, false}, {0, true}, {1026, true}, {1027, false}, {5000, false}};
  const std::string data = TestData(2000);
  std::string mailed;  // the report of the first case, mailed
  for (const auto& c : cases) {
    auto parts = EncodeForTest(data, "foo", "bin");
    parts[0].lines.erase(parts[0].lines.begin() + TestPart::Code(10),
                         parts[0].lines.begin() + TestPart::Code(23));
    Stage(parts);
    std::filesystem::remove(tmp_.Path("mail/MAIL.IN"));
    std::filesystem::remove(tmp_.Path("work/ERRORS.BIG"));
    ctx_.errorReportLimit = c.limit;
    report_.clear();
    EXPECT_EQ(Decode("FOO.7PL"), 0) << c.limit;
    const std::string withheldIn = c.withheld ? "work/ERRORS.BIG" : "mail/MAIL.IN";
    const std::string emptyIn = c.withheld ? "mail/MAIL.IN" : "work/ERRORS.BIG";
    std::string bytes = tmp_.Get(withheldIn);
    // Withheld or mailed, the report is the same message byte for byte.
    if (mailed.empty()) mailed = bytes;
    EXPECT_EQ(bytes, mailed) << c.limit;
    EXPECT_NE(bytes.find("[Estimated least cor size: 1 Kb (at start point)]\r\n"),
              std::string::npos)
        << c.limit;
    EXPECT_FALSE(std::filesystem::exists(tmp_.Path(emptyIn))) << c.limit;
    EXPECT_EQ(
        ReportCrc(tmp_.Path(withheldIn), "7PLUS error", "00\n", CrcMode::kVerify, 0), 0)
        << c.limit;
    EXPECT_EQ(
        report_,
        c.withheld ? "\nFOO.BIN:  Error request stopped, check ERRORS.BIG file\n\n" : "")
        << c.limit;
  }
}

// A file that is itself named like a part of it is refused: kept in the
// working directory, it would be taken for a part by the next transfer of
// its stem, and deleted with the parts when a correction completes it.
TEST_F(DecoderTest, DecodedFileNamedLikeItsPart) {
  ctx_.convertedDir = ctx_.workDir;
  Stage(EncodeForTest(TestData(300), "foo", "7pl"));
  const std::string staged = tmp_.Get("work/FOO.7PL");
  EXPECT_EQ(Decode("FOO.7PL"), Unmailed(kHeaderCorrupted)) << console_;
  EXPECT_EQ(report_, "\nError in File: " + ctx_.workDir +
                         "foo.7pl\nReserved file name: foo.7pl\n");
  EXPECT_EQ(Files("work"), std::vector<std::string>{"FOO.7PL"});
  EXPECT_EQ(tmp_.Get("work/FOO.7PL"), staged);
}

// A header whose indicator is '*' is followed by the extended name line:
// that line is checked, never decoded, and when damaged the header's name
// is used with a warning.
TEST_F(DecoderTest, ExtendedNameLineIsReadButNotDecoded) {
  const std::string data = TestData(1000);
  auto extended = [](bool damaged) {
    std::string line(62, '/');
    line.replace(1, 11, "Long name.z");
    line += "\260\261\262*";
    line.resize(kLineBufSize, '\0');
    MarkCheck(line.data(), 66, MarkMode::kWrite);
    SetLineCheck(line.data());
    line.resize(kLineChars);
    if (damaged) line[3] = 'X';
    return line;
  };
  const char kWarning[] = "\nExtended Filename corrupted. Using filename from header.\n";
  for (bool damaged : {false, true}) {
    auto parts = EncodeForTest(data, "foo", "bin");
    std::string header = parts[0].lines[0];
    header.resize(kLineBufSize, '\0');
    header[65] = '*';
    MarkCheck(header.data(), 66, MarkMode::kWrite);
    SetLineCheck(header.data());
    header.resize(kLineChars);
    parts[0].lines[0] = header;
    parts[0].lines.insert(parts[0].lines.begin() + 1, extended(damaged));
    Stage(parts);
    EXPECT_EQ(Decode("FOO.7PL"), 0) << damaged << console_;
    EXPECT_EQ(tmp_.Get("conv/foo.bin"), data) << damaged;
    EXPECT_EQ(console_.find("### rebuilding a line ###"), std::string::npos) << damaged;
    EXPECT_EQ(console_.find(kWarning) != std::string::npos, damaged) << console_;
    EXPECT_EQ(report_, "\nDecoding successful! 'foo.bin', 1000 bytes.\n") << damaged;
    std::filesystem::remove(tmp_.Path("conv/foo.bin"));
  }
}

TEST_F(DecoderTest, RepeatedAndLateLinesAreIgnored) {
  const std::string data = TestData(600);  // 10 lines
  auto parts = EncodeForTest(data, "foo", "bin");
  auto& lines = parts[0].lines;
  // Line 2 again after line 5, and line 1 after line 7.
  lines.insert(lines.begin() + TestPart::Code(6), lines[TestPart::Code(2)]);
  lines.insert(lines.begin() + TestPart::Code(9), lines[TestPart::Code(1)]);
  Stage(parts);
  EXPECT_EQ(Decode("FOO.7PL"), 0);
  EXPECT_EQ(tmp_.Get("conv/foo.bin"), data);
}

// An intact line may hold characters outside the alphabet (its tag and
// check written for them): it is decoded as the portable form decodes it,
// a character outside reading as the value 255, wherever it lies in the
// part, the part's first, middle and last lines among them, and whatever
// the character.
TEST_F(DecoderTest, IntactLinesWithCharactersOutsideTheAlphabet) {
  const std::string data = TestData(4960, 23);  // one part of 80 lines
  const int outside[] = {0x2A, 0x7F, 0x91, 0x93, 0xFD, 0xFF, 0x20, 0x01};
  for (int line : {0, 1, 40, 78, 79}) {
    for (int c : outside) {
      auto parts = EncodeForTest(data, "foo", "bin");
      std::string& code = parts[0].lines[TestPart::Code(line)];
      char buf[kLineBufSize] = {};
      std::memcpy(buf, code.data(), kLineChars);
      buf[(line * 7 + c) % 64] = static_cast<char>(c);
      WriteLineTag(buf, line, TagCrc(buf));
      SetLineCheck(buf);
      code.assign(buf, kLineChars);
      std::string expected = data;
      uint8_t bytes[kLineBytes];
      DecodeCodeLinePortable(buf, bytes);
      expected.replace(static_cast<size_t>(line) * kLineBytes, kLineBytes,
                       reinterpret_cast<const char*>(bytes), kLineBytes);
      Stage(parts);
      ASSERT_EQ(Decode("FOO.7PL"), 0) << line << " " << c << console_;
      EXPECT_EQ(console_.find("rebuilding"), std::string::npos) << line << " " << c;
      ASSERT_EQ(tmp_.Get("conv/foo.bin"), expected) << line << " " << c;
      std::filesystem::remove(tmp_.Path("conv/foo.bin"));
    }
  }
}

// An intact line whose number lies past the last line of its part belongs to
// no line of the file: it neither fills gaps nor marks lines of the next
// part as missing.
// A line numbered at or past the lines per part belongs to no part and is
// ignored; one past the last line of the last part (below the lines per
// part) shows that the size is wrong: nothing is delivered.
TEST_F(DecoderTest, LineNumberedPastItsPartIsIgnored) {
  const std::string data = TestData(10000);  // part 3 holds lines 0 and 1
  const struct {
    int part;    // 0-based
    int before;  // inserted before this code line
    int number;
    bool sizeWrong;
  } cases[] = {{2, 0, 2, true},    {2, 0, 50, true},    {2, 1, 79, true},
               {0, 10, 80, false}, {1, 79, 300, false}, {0, 0, 511, false}};
  for (const auto& c : cases) {
    auto parts = EncodeForTest(data, "foo", "bin");
    uint8_t bytes[kLineBytes] = {};
    char line[kLineBufSize];
    BuildCodeLine(bytes, c.number, line);
    auto& lines = parts[c.part].lines;
    lines.insert(lines.begin() + TestPart::Code(c.before), std::string(line, kLineChars));
    Stage(parts);
    EXPECT_EQ(Decode(), c.sizeWrong ? -1 : 0) << c.number << console_;
    EXPECT_NE(console_.find(Row("foo.p03", 3, 3, 0, 0, "done...")), std::string::npos)
        << c.number << console_;
    if (c.sizeWrong) {
      EXPECT_FALSE(std::filesystem::exists(tmp_.Path("conv/foo.bin"))) << c.number;
      EXPECT_EQ(tmp_.Get("work/foo.7mf"), data) << c.number;
      EXPECT_NE(console_.find("have a wrong length."), std::string::npos) << console_;
      std::filesystem::remove(tmp_.Path("work/foo.7mf"));
    } else {
      EXPECT_EQ(tmp_.Get("conv/foo.bin"), data)
          << "line " << c.number << " in part " << c.part + 1;
      std::filesystem::remove(tmp_.Path("conv/foo.bin"));
    }
  }
}

TEST_F(DecoderTest, PartWithoutCodeLinesIsAllGaps) {
  const std::string data = TestData(10000);
  auto parts = EncodeForTest(data, "foo", "bin");
  parts[1].lines = {parts[1].lines.front(), parts[1].lines.back()};
  Stage(parts);
  EXPECT_EQ(Decode(), 0);
  std::string meta = tmp_.Get("work/foo.7mf");
  ASSERT_GT(meta.size(), 10000u);
  EXPECT_EQ(meta.substr(kPartSize, kPartSize), std::string(kPartSize, '\0'));
  EXPECT_NE(console_.find(Row("foo.p03", 3, 3, 80, 0, "done...")), std::string::npos)
      << console_;
}

TEST_F(DecoderTest, TimestampComesFromTheFirstUsableStopLine) {
  const std::string data = TestData(10000);
  const struct {
    const char* what;
    int change;      // on part 1's stop line: 0 none, 1 bracket removed,
                     // 2 one blank damaged, 3 two blanks damaged
    uint32_t stamp;  // expected in the report
  } cases[] = {
      {"intact", 0, 0x5A8C6E21},
      {"no bracket in part 1", 1, 0x1B2C3D4},
      {"one blank damaged in part 1", 2, 0x5A8C6E21},
      {"two blanks damaged in part 1", 3, 0x1B2C3D4},
  };
  for (const auto& c : cases) {
    auto parts = EncodeForTest(data, "foo", "bin", 0x5A8C6E21);
    // Parts 2 and 3 carry another stamp, so that the test sees which stop
    // line was read.
    for (int p : {1, 2}) {
      char line[kLineBufSize];
      BuildStopLine(line, p == 1 ? "FOO.P02" : "FOO.P03", 3, 0x1B2C3D4);
      parts[p].lines.back() = std::string(line, kLineChars);
    }
    std::string& stop = parts[0].lines.back();
    if (c.change == 1) stop[stop.find('[')] = ' ';
    if (c.change >= 2) stop[50] = '!';
    if (c.change == 3) stop[45] = '!';
    parts[1].lines.erase(parts[1].lines.begin() + TestPart::Code(7));
    Stage(parts);
    std::filesystem::remove(tmp_.Path("mail/MAIL.IN"));
    EXPECT_EQ(Decode(), 0) << c.what;
    char line[32];
    std::snprintf(line, sizeof line, "\r\n[%X]\r\n", c.stamp);
    EXPECT_NE(tmp_.Get("mail/MAIL.IN").find(line), std::string::npos) << c.what;
  }
}

}  // namespace

namespace {

TEST(ShowProgressTest, RowIsTheFormattedRow) {
  const struct {
    const char* name;
    int part, count;
    int32_t missing, rebuilt;
    const char* status;
  } cases[] = {
      {"foo.p01", 1, 3, 0, 0, "decoding..."},
      {"a.7pl", 255, 255, 20145, 130560, "### rebuilding a line ###"},
      {"longername12.p0a", 1000, -5, -1, 1234567, "done..."},
      {"", 0, 0, 0, 0, ""},
      // Rows in a row share their head and status parts: each change of
      // name, number, count or status must show.
      {"foo.p01", 1, 3, 9, 99, "decoding..."},
      {"foo.p01", 1, 3, 9, 100, "### rebuilding a line ###"},
      {"foo.p01", 1, 3, 10, 100, "decoding..."},
      {"foo.p02", 1, 3, 10, 100, "decoding..."},
      {"foo.p02", 2, 3, 999999, 1000000, "decoding..."},
      {"foo.p02", 2, 4, -20145, 7, "a status text longer than thirty columns"},
      {"foo.p02", 2, 4, 0, 1, "decoding...."},
      {"foo.p02", 2, 4, 0, 2, "done..."},
      {"foo.p02", 2, 4, 0, 3, "decoding..."},
      {"foo.p02", 2, 4, 0, 4, "### rebuilding a line ###"},
      {"FOO.P02", 2, 4, 0, 4, "### rebuilding a line ###"},
  };
  for (const auto& c : cases) {
    char expected[256];
    std::snprintf(expected, sizeof expected, "%-12s %3d %3d %6ld  %6ld   %-30s\r", c.name,
                  c.part, c.count, static_cast<long>(c.missing),
                  static_cast<long>(c.rebuilt), c.status);
    testing::internal::CaptureStdout();
    ShowProgress(c.name, c.part, c.count, c.missing, c.rebuilt, c.status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected) << c.name;
  }
}

}  // namespace

// The decoder on bad input and failing files: every failure gives its result
// and report text, and the parts stay where the decoder keeps them.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "codec/decoder.h"
#include "codec/decoder_test_support.h"

namespace {

using DecoderFailureTest = DecoderFixture;

// Spoiled parts need a header that is well formed but claims the wrong thing, so this goes through
// the same BuildHeaderLine for any combination of fields. The string is cut to exactly kLineChars,
// which leaves out whatever else the buffer holds.
std::string HeaderLine(int part, int partCount, const char* name, int32_t size,
                       int linesPerPart) {
  char line[kLineBufSize];
  BuildHeaderLine(line, part, partCount, name, size, 0x1400, linesPerPart);
  return std::string(line, kLineChars);
}

// Each case spoils a fresh encoding of the same 10,000 bytes: 162 lines of 62 bytes, so three
// parts of 80, 80 and 2 lines. Two cases look alike but stop at different checks in ReadHeader.
// Part 2 in the first file gives -5, since no reference header has been taken yet; part 3 in the
// second file agrees with the reference and fails only on its part number, with -4.
TEST_F(DecoderFailureTest, FailureTable) {
  const std::string data = TestData(10000);
  // Its part 2 is undamaged but states 9,000 bytes where the reference has 10,000, so only the
  // comparison with the first header can refuse it.
  const std::string other = TestData(9000, 7);
  const std::string w = tmp_.Path("work/");
  using Parts = std::vector<TestPart>;
  // With foo.p01 gone, Run finds no such name in the listing and assumes a single-part file, which
  // is why that report names foo.7pl.
  const struct {
    const char* what;
    std::function<void(Parts&)> spoil;
    ResultCode result;
    std::string report;
    std::string printed;   // must appear on the console
    // True only when the first part cannot be opened: Run returns then before it deletes the old
    // metafile. The other failures come after that deletion.
    bool metafileKept;     // a metafile left from before survives
  } cases[] = {
      {"first part missing", [](Parts& p) { p.erase(p.begin()); }, -2,
       "\nError in File: " + w + "foo.7pl\n\nFile not found, or unable to open.\n\n",
       "\nFile not found, or unable to open.\n", true},
      {"later part missing", [](Parts& p) { p.pop_back(); }, -2,
       "\nError in File: " + w + "foo.p03\n\nFile not found, or unable to open.\n\n",
       "\nFile not found, or unable to open.\n", false},
      {"no header in a part",
       [](Parts& p) { p[1].lines.erase(p[1].lines.begin()); }, -3,
       "\nError in File: " + w + "foo.p02\n\n7PLUS header not found.\nPlease resend.\n\n", "",
       false},
      {"bit 8 stripped",
       [](Parts& p) {
         // Masking turns the mark bytes 0xB0 0xB1 into the digits 0 and 1, while the ASCII start
         // of the header survives. The header is therefore found, but HasMark fails, and that
         // branch sets no report text.
         for (auto& line : p[1].lines)
           for (char& c : line) c = static_cast<char>(c & 0x7F);
       },
       9, "", "\nBit 8 was stripped in the transfer.\nPlease resend.\n", false},
      {"header of another size",
       [](Parts& p) { p[1].lines[0] = HeaderLine(2, 3, "FOO.BIN", 10001, 80); }, -5,
       "\nError in File: " + w + "foo.p02\n\n7PLUS header corrupted.\nPlease resend.\n\n", "",
       false},
      {"header of another name",
       [](Parts& p) { p[2].lines[0] = HeaderLine(3, 3, "BAR.BIN", 10000, 80); }, -5,
       "\nError in File: " + w + "foo.p03\n\n7PLUS header corrupted.\nPlease resend.\n\n", "",
       false},
      {"header of another part count",
       [](Parts& p) { p[1].lines[0] = HeaderLine(2, 4, "FOO.BIN", 10000, 80); }, -5,
       "\nError in File: " + w + "foo.p02\n\n7PLUS header corrupted.\nPlease resend.\n\n", "",
       false},
      {"first file holds part 2", [](Parts& p) { p[0].lines = p[1].lines; }, -5,
       "\nError in File: " + w + "foo.p01\n\n7PLUS header corrupted.\nPlease resend.\n\n", "",
       false},
      {"second file holds part 3", [](Parts& p) { p[1].lines = p[2].lines; }, -4,
       "\nError in File " + w + "foo.p02\nFile does not contain part 002.\n", "", false},
      {"too few header fields",
       [](Parts& p) {
         // The mark bytes stay in this short line so that it passes HasMark; without them the
         // result would be 9 rather than -5.
         p[0].lines[0] = std::string(" go_7+. 001 of 003 FOO.BIN 0010000 \260\261\262\333");
       },
       -5, "\nError in File: " + w + "foo.p01\n\n7PLUS header corrupted.\nPlease resend.\n\n",
       "", false},
      {"lines per part 0",
       [](Parts& p) {
         // ReadHeader must refuse 0 before it computes the last line index, which takes a
         // remainder by the lines per part.
         for (int k = 0; k < 3; ++k) p[k].lines[0] = HeaderLine(k + 1, 3, "FOO.BIN", 10000, 0);
       },
       -5, "\nError in File: " + w + "foo.p01\n\n7PLUS header corrupted.\nPlease resend.\n\n",
       "", false},
      {"more lines than the bitmap holds",
       [](Parts& p) {
         for (int k = 0; k < 3; ++k)
           p[k].lines[0] = HeaderLine(k + 1, 3, "FOO.BIN", 10000, 0xFFF);
         // This header decides the case, since the decode ends at the first part. FitsBitmap puts
         // the last line at 254 * 768 + 161 = 195,233, beyond the bitmap, though the size of
         // 10,000 would fit the parts easily.
         p[0].lines[0] = HeaderLine(1, 255, "FOO.BIN", 10000, 0x300);
       },
       -5, "\nError in File: " + w + "foo.p01\n\n7PLUS header corrupted.\nPlease resend.\n\n",
       "", false},
      {"size larger than the parts hold",
       [](Parts& p) {
         // Three parts of 80 lines hold 3 * 80 * 62 = 14,880 bytes, and FitsBitmap refuses a size
         // above that.
         for (int k = 0; k < 3; ++k)
           p[k].lines[0] = HeaderLine(k + 1, 3, "FOO.BIN", 3 * kPartSize + 1, 80);
       },
       -5, "\nError in File: " + w + "foo.p01\n\n7PLUS header corrupted.\nPlease resend.\n\n",
       "", false},
      {"a path in the header name",
       [](Parts& p) {
         // UsableName refuses this name twice over, for the leading dot and for the slash.
         // Otherwise the name would become part of a path outside the converted directory.
         for (int k = 0; k < 3; ++k) p[k].lines[0] = HeaderLine(k + 1, 3, "../X", 10000, 80);
       },
       -5, "\nError in File: " + w + "foo.p01\n\n7PLUS header corrupted.\nPlease resend.\n\n",
       "", false},
      {"parts of two files under one name",
       [&](Parts& p) { p[1] = EncodeForTest(other, "foo", "bin")[1]; }, -5,
       "\nError in File: " + w + "foo.p02\n\n7PLUS header corrupted.\nPlease resend.\n\n", "",
       false},
      {"a part of binary noise",
       [](Parts& p) { p[2].lines = {TestData(3000, 9)}; }, -3,
       "\nError in File: " + w + "foo.p03\n\n7PLUS header not found.\nPlease resend.\n\n", "",
       false},
  };
  for (const auto& c : cases) {
    // Files of the case before must go: the first case leaves a foo.p03, which would fill the gap
    // that the second case depends on.
    for (const auto& f : std::filesystem::directory_iterator(tmp_.Path("work")))
      std::filesystem::remove(f.path());
    Parts parts = EncodeForTest(data, "foo", "bin");
    c.spoil(parts);
    Stage(parts);
    // Planted before the listing is taken, so that the checks below can tell whether Run got as
    // far as deleting it.
    tmp_.Put("work/foo.7mf", "earlier metafile");
    const auto staged = Files("work");
    report_.clear();
    EXPECT_EQ(Decode(), c.result) << c.what << "\n" << console_;
    EXPECT_EQ(report_, c.report) << c.what;
    EXPECT_NE(console_.find(c.printed), std::string::npos) << c.what << "\n" << console_;
    EXPECT_EQ(std::filesystem::exists(tmp_.Path("work/foo.7mf")), c.metafileKept) << c.what;
    // Nothing but the metafile may have changed in the working directory.
    auto left = Files("work");
    // Puts the deleted metafile back at its sorted place, so that one comparison with the earlier
    // listing covers both outcomes.
    if (!c.metafileKept) left.insert(std::lower_bound(left.begin(), left.end(), "foo.7mf"), "foo.7mf");
    EXPECT_EQ(left, staged) << c.what;
    // Holds even where part 3 fails after two good parts, because files are moved and missing
    // lines reported only in Finish.
    EXPECT_TRUE(Files("conv").empty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(tmp_.Path("mail/MAIL.IN"))) << c.what;
  }
}

// The size limit is checked before the header is judged corrupt. Part 2 in the first file would
// give -5 by itself, yet -32 must win.
TEST_F(DecoderFailureTest, SizeAboveTheAllowedComesFirst) {
  for (bool corrupt : {false, true}) {
    auto parts = EncodeForTest(TestData(10000), "foo", "bin");
    if (corrupt) parts[0].lines[0] = HeaderLine(2, 3, "FOO.BIN", 10000, 80);
    Stage(parts);
    ctx_.maxOriginalSize = 9999;
    EXPECT_EQ(Decode(), -32) << corrupt;
    EXPECT_EQ(report_, "\nError in File: " + tmp_.Path("work/") +
                           "foo.p01\n\nFile size excedeed the allowed original size.\n\n");
    EXPECT_NE(console_.find("\nFile size excedeed the allowed original size.\n"),
              std::string::npos);
  }
  Stage(EncodeForTest(TestData(10000), "foo", "bin"));
  // A size equal to the limit is allowed; only a larger one is refused.
  ctx_.maxOriginalSize = 10000;
  EXPECT_EQ(Decode(), 0);
}

// The metafile is opened only after the first header has passed its checks, so the failure leaves
// just the three parts behind.
TEST_F(DecoderFailureTest, MetafileThatCannotBeCreated) {
  Stage(EncodeForTest(TestData(10000), "foo", "bin"));
  InjectFault(FileOp::kOpen, 1, EACCES, "foo.7mf");
  EXPECT_EQ(Decode(), -23);
  EXPECT_NE(console_.find("\nUnable to open metafile.\n"), std::string::npos);
  EXPECT_EQ(report_, "\n\nUnable to open metafile.\n" + tmp_.Path("work/") +
                         "foo.7mf  related to file: " + tmp_.Path("work/") + "foo.p01\n");
  EXPECT_EQ(Files("work").size(), 3u);
}

TEST_F(DecoderFailureTest, WriteThatFailsWhileDecoding) {
  // The first flush of the metafile, and its final flush at the close.
  for (int nth : {1, 2}) {
    Stage(EncodeForTest(TestData(20000), "foo", "bin"));
    ClearFaults();
    InjectFault(FileOp::kWrite, nth, ENOSPC, "foo.7mf");
    EXPECT_EQ(Decode(), -1) << nth;
    EXPECT_NE(console_.find("\nWrite error.\n"), std::string::npos) << nth;
    // 20,000 bytes make five parts. The first flush comes during part 4, between 14,880 and 19,840
    // bytes. The last comes in Finish, where Run has already set the part number back to the last
    // one read, so the report names part 5 and not 6.
    EXPECT_EQ(report_, "\n\nWrite error.\n" + tmp_.Path("work/") + "foo.7mf  Related to file: " +
                           tmp_.Path("work/") + "foo.p0" + (nth == 1 ? "4" : "5") + "\n")
        << nth;
    EXPECT_EQ(Files("work"),
              (std::vector<std::string>{"FOO.P01", "FOO.P02", "FOO.P03", "FOO.P04", "FOO.P05"}));
  }
}

TEST_F(DecoderFailureTest, FailedReportDiscardsTheMetafile) {
  auto parts = EncodeForTest(TestData(10000), "foo", "bin");
  // WriteLine fills the gap with 62 zero bytes and marks the line missing, which makes Finish
  // write an error report, and that needs MAIL.IN.
  parts[0].lines.erase(parts[0].lines.begin() + TestPart::Code(3));
  Stage(parts);
  InjectFault(FileOp::kOpen, 1, EACCES, "MAIL.IN");
  EXPECT_EQ(Decode(), -1);
  EXPECT_NE(console_.find("\nUnable to open file MAIL.IN\n\nWrite error.\n"), std::string::npos)
      << console_;
  // The metafile is already closed when the report fails, so it has to be removed by its path.
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path("work/foo.7mf")));
  EXPECT_EQ(Files("work").size(), 3u);
}

TEST_F(DecoderFailureTest, CompleteLinesOfTheWrongLength) {
  // Both headers claim 62 bytes: part 2 then has one line, and the 81 lines
  // decoded make 5,022 bytes.
  auto parts = EncodeForTest(TestData(4961), "foo", "bin");
  // For part 2 the last index is (62 + 61) / 62 % 80 - 1 = 0, which matches its single line. No
  // line is missing or out of range, so only the final length, 5,022 against 62, shows the error.
  parts[0].lines[0] = HeaderLine(1, 2, "FOO.BIN", 62, 80);
  parts[1].lines[0] = HeaderLine(2, 2, "FOO.BIN", 62, 80);
  Stage(parts);
  EXPECT_EQ(Decode(), -1);
  const std::string warning = "\nWarning: " + tmp_.Path("work/") +
                              "foo.7mf have a wrong length.\nThis may be caused by a DISK FULL, "
                              "or with more probability by 7plus data mixed\nfrom different "
                              "file. A correction file was requested, but a correct\n"
                              "reconstruction of the original file is not sure.\n";
  EXPECT_EQ(report_, warning);
  EXPECT_NE(console_.find("\nDecoding of 'foo.bin' not successful.\n" + warning),
            std::string::npos);
  EXPECT_EQ(tmp_.Get("work/foo.7mf").size(), 5022u);  // kept, without index
  // On this path Finish deletes old correction and error files but not the parts.
  EXPECT_TRUE(std::filesystem::exists(tmp_.Path("work/FOO.P01")));
}

TEST_F(DecoderFailureTest, Part256EndsTheDecode) {
  // Parts of one line each under a header that claims 300 parts.
  for (int k = 1; k <= 255; ++k) {
    TestPart p;
    p.name = PartName("foo", k, 300);
    // FitsBitmap limits the part count to 255 for its line check and skips the size check above
    // that, so a claim of 300 parts is accepted.
    p.lines.push_back(HeaderLine(k, 300, "FOO.BIN", 300 * 62, 1));
    uint8_t bytes[kLineBytes] = {};
    char line[kLineBufSize];
    BuildCodeLine(bytes, 0, line);
    p.lines.emplace_back(line, kLineChars);
    StagePart(p);
  }
  // Run tests the part number before opening the file, so the absent part 256 gives 8 and not the
  // file-not-found result.
  EXPECT_EQ(Decode(), 8);
  EXPECT_NE(console_.find("\nMax number of parts exceeded.\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path("work/foo.7mf")));
  EXPECT_EQ(Files("work").size(), 255u);
}

// A part cut at every length never crashes the decoder, and the parts stay
// unless the file came out whole.
TEST_F(DecoderFailureTest, TruncatedPartAtEveryLength) {
  const std::string data = TestData(200);
  const std::string text = EncodeForTest(data, "foo", "bin")[0].Text();
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    tmp_.Put("work/FOO.7PL", text.substr(0, cut));
    std::filesystem::remove(tmp_.Path("mail/MAIL.IN"));
    ResultCode r = Decode("FOO.7PL");
    // The result alone cannot tell success, since 0 also means that lines were missing and
    // reported. The converted file can.
    if (std::filesystem::exists(tmp_.Path("conv/foo.bin"))) {
      EXPECT_EQ(r, 0) << cut;
      EXPECT_EQ(tmp_.Get("conv/foo.bin"), data) << cut;
      std::filesystem::remove(tmp_.Path("conv/foo.bin"));
    } else {
      // A cut inside the first seven characters gives -3, and one after them but before the mark
      // bytes gives 9.
      EXPECT_TRUE(r == 0 || r == -3 || r == -5 || r == 9) << cut << ": " << r;
      EXPECT_TRUE(std::filesystem::exists(tmp_.Path("work/FOO.7PL"))) << cut;
    }
  }
}

// Random damage of every kind to both parts of a file: the decoder never
// crashes, reports success only for the right bytes, and keeps the parts
// whenever the file did not come out whole.
TEST_F(DecoderFailureTest, RandomlyDamagedParts) {
  const std::string data = TestData(6000, 3);
  const auto clean = EncodeForTest(data, "foo", "bin");
  uint32_t x = 12345;
  // Unsigned wraparound serves as the modulus of this generator, and the shift drops the low bits,
  // whose periods are shortest.
  auto next = [&x](uint32_t n) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % n;
  };
  for (int round = 0; round < 150; ++round) {
    std::string texts[2] = {clean[0].Text(), clean[1].Text()};
    for (int edits = 1 + next(12); edits > 0; --edits) {
      std::string& t = texts[next(2)];
      size_t at = next(static_cast<uint32_t>(t.size()));
      // The edits add up: an erase near the end stops at the end of the text, and after a cut
      // later edits see only what is left.
      switch (next(4)) {
        case 0: t[at] = static_cast<char>(next(256)); break;
        case 1: t.erase(at, 1 + next(80)); break;
        case 2: t.insert(at, 1 + next(5), static_cast<char>(next(256))); break;
        case 3: t.resize(at); break;
      }
    }
    for (const auto& f : std::filesystem::directory_iterator(tmp_.Path("work")))
      std::filesystem::remove(f.path());
    // Removed so that a converted file found after the decode must come from this round.
    std::filesystem::remove(tmp_.Path("conv/foo.bin"));
    tmp_.Put("work/FOO.P01", texts[0]);
    tmp_.Put("work/FOO.P02", texts[1]);
    ResultCode r = Decode();
    if (std::filesystem::exists(tmp_.Path("conv/foo.bin"))) {
      EXPECT_EQ(r, 0) << round;
      // The damage is fixed by the seed, and none of it makes a wrong line
      // that passes both checks: a wrong byte here is a fault.
      EXPECT_EQ(tmp_.Get("conv/foo.bin"), data) << round;
    } else {
      // Finish deletes the parts only when no line is missing and the length is right, so both
      // must still be here.
      EXPECT_TRUE(std::filesystem::exists(tmp_.Path("work/FOO.P01"))) << round << ": " << r;
      EXPECT_TRUE(std::filesystem::exists(tmp_.Path("work/FOO.P02"))) << round << ": " << r;
    }
  }
}

}  // namespace

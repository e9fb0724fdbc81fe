// Receiving files end to end: the real kovran gets the parts of a file one
// message per run, decodes them once all are there, repairs damaged lines,
// asks for missing ones, and finishes the file into the converted directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "codec/code_parts_for_test.h"
#include "codec/tables.h"
#include "common/ascii_case.h"
#include "tests/code_part_message.h"
#include "tests/station.h"

namespace {

const std::string kForward = "R:261222/0412Z @:DB0XYZ.#BAY.DEU.EU";

class DecodeTest : public ::testing::Test {
 protected:
  // One part as the host hands it over: the send line, the title, a
  // forwarding line of another BBS, and the part's body.
  std::string Message(const TestPart& p, bool forwarded = true) {
    PartMessageForm form = {.titleTail = " <+KOVRAN", .after = {""}};
    if (forwarded) form.before = {kForward, ""};
    return st_.WriteMessage("msg.txt", CodePartMessage(p, form));
  }

  // Sends the parts in the order given; every run but the last must end
  // quietly. Returns the last run.
  RunResult SendAll(const std::vector<TestPart>& parts, const std::vector<int>& order,
                    const std::map<std::string, std::string>& env = {}) {
    RunResult r;
    for (size_t i = 0; i < order.size(); ++i) {
      r = st_.Run({Message(parts[order[i]])}, env);
      if (i + 1 < order.size()) {
        EXPECT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(r.console, std::string(kBanner)) << "part " << order[i] + 1;
        EXPECT_FALSE(st_.Exists("mail/MAIL.IN"));
      }
    }
    return r;
  }

  // The sysop's report with |text| as its ReportText.
  static std::string Report(const std::string& text) {
    return "#\nSP SYSOP < Kovran\nKovran Report.\n" + text + "/EX\n";
  }

  Station st_;
};

TEST_F(DecodeTest, FileSentByThisServerDecodesInAnyOrder) {
  const std::string data = TestData(12000, 3);
  st_.WriteFile("download/foo.zip", data);
  st_.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "FOO.ZIP", "Thanks."});
  ASSERT_EQ(st_.Run({"msg.txt"}).status, 0);
  MailFile sent = st_.Mail();
  ASSERT_EQ(sent.messages.size(), 3u);
  st_.Remove("mail/MAIL.IN");

  // Each message goes back in as the host would hand it over.
  for (int first : {2, 0, 1}) {
    const MailMessage& m = sent.messages[first];
    std::vector<std::string> lines = {"SP KOVRAN < DL1ABC", m.title};
    lines.insert(lines.end(), m.body.begin(), m.body.end());
    st_.WriteMessage("msg.txt", lines);
    RunResult r = st_.Run({"msg.txt"});
    ASSERT_EQ(r.status, 0) << r.console;
    if (first != 1) {
      EXPECT_EQ(r.console, std::string(kBanner));
    }
  }
  EXPECT_EQ(st_.ReadFile("converted/foo.zip"), data);
  EXPECT_TRUE(st_.List("work").empty());
  MailFile mail = st_.Mail();
  ASSERT_EQ(mail.messages.size(), 1u);
  EXPECT_EQ(mail.messages[0].text,
            Report("\nDecoding successful! 'foo.zip', 12000 bytes.\n"));
  EXPECT_TRUE(mail.allCrLf);
}

TEST_F(DecodeTest, OutOfOrderPartsWithRepairedLines) {
  const std::string data = TestData(3 * kPartSize + 100, 5);
  auto parts = EncodeForTest(data, "foo", "bin");
  // One line of each kind of damage, none of them the last of its part.
  parts[0].lines[TestPart::Code(10)][20] = OtherSymbol(parts[0].lines[TestPart::Code(10)], 20);
  parts[1].lines[TestPart::Code(0)].erase(5, 1);
  parts[2].lines[TestPart::Code(40)].insert(60, "x");
  RunResult r = SendAll(parts, {3, 1, 2, 0});
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(st_.ReadFile("converted/foo.bin"), data);
  EXPECT_TRUE(st_.List("work").empty());
  char row[128];
  std::snprintf(row, sizeof row, "%-12s %3d %3d %6ld  %6ld   %-30s\r", "foo.p04", 4, 4, 0L, 3L,
                "done...");
  EXPECT_NE(r.console.find(row), std::string::npos) << r.console;
  EXPECT_NE(r.console.find("\nDecoding successful! 'foo.bin', 14980 bytes.\n"), std::string::npos);
  MailFile mail = st_.Mail();
  ASSERT_EQ(mail.messages.size(), 1u);
  EXPECT_EQ(mail.messages[0].text, Report("\nDecoding successful! 'foo.bin', 14980 bytes.\n"));
}

// Lines missing: the metafile stays with the parts, and the error report goes
// to the server of the sending BBS.
TEST_F(DecodeTest, MissingLinesAreAskedForAtTheSendingServer) {
  const std::string data = TestData(6000, 8);
  auto parts = EncodeForTest(data, "foo", "bin", 0x5A8C6E21);
  parts[0].lines.erase(parts[0].lines.begin() + TestPart::Code(79));  // last of part 1
  parts[1].lines[TestPart::Code(3)] = "garbage that no single repair can mend";
  RunResult r = SendAll(parts, {1, 0});
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_NE(r.console.find("\nDecoding of 'foo.bin' not successful.\n"), std::string::npos);

  const std::string sealed =
      "7PLUS error report: FOO.BIN 050 6000\n01\n04F FFF\n02\n003 FFF\n[5A8C6E21]\n00\n";
  uint16_t crc = 0;
  for (unsigned char c : sealed) crc = CrcStep(crc, c);
  char field[16];
  std::snprintf(field, sizeof field, "CRC %04X", crc);
  const std::string report =
      "#\nSP KOVRAN @ DB0XYZ < TEST1\nFOO.ERR <+KOVRAN\n\n"
      "[Estimated least cor size: 0 Kb (at start point)]\n"
      "Please send a correction file for this error to KOVRAN @ TEST1\nThanks.\n\n"
      " go_text. FOO.ERR\n" +
      sealed + field + "\n stop_text.\n\n/EX\n";
  EXPECT_EQ(st_.ReadFile("mail/MAIL.IN"), CrLf(report));

  std::string meta = *st_.ReadFile("work/foo.7mf");
  std::string expected = data;
  std::fill_n(expected.begin() + 79 * 62, 62, '\0');
  std::fill_n(expected.begin() + kPartSize + 3 * 62, 62, '\0');
  EXPECT_EQ(meta.substr(0, 6000), expected);
  // The index: name twice, stamp, lines per part, missing count, the runs
  // (79, 80) and (83, 84), their end and the offset of the index.
  const std::string index =
      std::string("7PLUS-index\nfoo.bin\nfoo.bin\n") + std::string("\x21\x6E\x8C\x5A", 4) +
      std::string("\x50\x00", 2) + std::string("\x02\0\0\0", 4) +
      std::string("\x4F\0\0\0\x50\0\0\0", 8) + std::string("\x53\0\0\0\x54\0\0\0", 8) +
      std::string("\xFF\xFF\xFF\xFF", 4) + std::string("\x70\x17\0\0", 4);
  EXPECT_EQ(meta.substr(6000), index);
  EXPECT_EQ(st_.List("work"), (std::vector<std::string>{"FOO.P01", "FOO.P02", "foo.7mf"}));
  EXPECT_TRUE(st_.List("converted").empty());
}

// The parts are the server's own working files: reading them for a decode
// does not mark their access time (a file read since it was last written
// gets a new one on most mounts).
TEST_F(DecodeTest, DecodeLeavesTheAccessTimeOfThePartsAlone) {
  auto parts = EncodeForTest(TestData(6000, 8), "foo", "bin");
  parts[0].lines[TestPart::Code(3)] = "garbage that no single repair can mend";
  RunResult r = SendAll(parts, {1});
  ASSERT_EQ(r.status, 0) << r.console;
  const std::string staged = st_.Path("work/FOO.P02");
  const struct timespec times[2] = {{946684800, 0}, {UTIME_NOW, UTIME_NOW}};
  ASSERT_EQ(utimensat(AT_FDCWD, staged.c_str(), times, 0), 0);
  r = SendAll(parts, {0});
  ASSERT_NE(r.console.find("\nDecoding of 'foo.bin' not successful.\n"), std::string::npos)
      << r.console;
  struct stat st;
  ASSERT_EQ(stat(staged.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 946684800);
}

TEST_F(DecodeTest, ReportsAboveTheLimitAreWithheldInErrorsBig) {
  // Error requests up to 1 KB go out: 12 missing lines (948 bytes) are
  // mailed, 13 (1,027 bytes) are withheld.
  auto config = Station::DefaultConfig();
  config[6] = "0 1 0";
  for (int missing : {12, 13}) {
    st_.WriteConfig(config);
    st_.Remove("mail/MAIL.IN");
    st_.Remove("work/ERRORS.BIG");
    auto parts = EncodeForTest(TestData(3000), "foo", "bin");
    auto& lines = parts[0].lines;
    lines.erase(lines.begin() + TestPart::Code(5), lines.begin() + TestPart::Code(5 + missing));
    RunResult r = SendAll(parts, {0}, {});
    ASSERT_EQ(r.status, 0) << r.console;
    MailFile mail = st_.Mail();
    if (missing == 12) {
      ASSERT_EQ(mail.messages.size(), 1u);
      EXPECT_EQ(mail.messages[0].sendLine, "SP KOVRAN @ DB0XYZ < TEST1");
      EXPECT_FALSE(st_.Exists("work/ERRORS.BIG"));
    } else {
      MailFile withheld = SplitMail(*st_.ReadFile("work/ERRORS.BIG"));
      ASSERT_EQ(withheld.messages.size(), 1u);
      EXPECT_EQ(withheld.messages[0].sendLine, "SP KOVRAN @ DB0XYZ < TEST1");
      EXPECT_NE(withheld.messages[0].text.find("\nCRC "), std::string::npos);
      ASSERT_EQ(mail.messages.size(), 1u);
      EXPECT_EQ(mail.messages[0].text,
                Report("\nFOO.BIN:  Error request stopped, check ERRORS.BIG file\n\n"));
    }
  }
}

TEST_F(DecodeTest, FailuresLeaveThePartsAndReportToTheSysop) {
  const std::string data = TestData(10000);
  const std::string other = TestData(9990, 2);
  const struct {
    const char* what;
    int spoiled;  // part replaced by the same part of another file
    std::string report;
  } cases[] = {
      {"parts of two files", 1,
       "\nError in File: work/foo.p02\n\n7PLUS header corrupted.\nPlease resend.\n\n"},
      {"first part of another file", 0,
       "\nError in File: work/foo.p02\n\n7PLUS header corrupted.\nPlease resend.\n\n"},
  };
  for (const auto& c : cases) {
    Station st;
    auto parts = EncodeForTest(data, "foo", "bin");
    parts[c.spoiled] = EncodeForTest(other, "foo", "bin")[c.spoiled];
    RunResult r;
    for (int i : {0, 1, 2})
      r = st.Run({st.WriteMessage("msg.txt", CodePartMessage(parts[i], {.before = {}}))});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(st.List("work"), (std::vector<std::string>{"FOO.P01", "FOO.P02", "FOO.P03"}))
        << c.what;
    MailFile mail = st.Mail();
    ASSERT_EQ(mail.messages.size(), 1u) << c.what;
    EXPECT_EQ(mail.messages[0].text, Report(c.report)) << c.what;
  }
}

TEST_F(DecodeTest, WriteFailureWhileDecodingKeepsTheParts) {
  auto parts = EncodeForTest(TestData(29000), "foo", "bin");
  RunResult r = SendAll(parts, {5, 4, 3, 2, 1, 0}, {{"KOVRAN_FAULTS", "write:1:ENOSPC:foo.7mf"}});
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_NE(r.console.find("\nWrite error.\n"), std::string::npos);
  EXPECT_EQ(st_.List("work").size(), 6u);
  EXPECT_FALSE(st_.Exists("work/foo.7mf"));
  MailFile mail = st_.Mail();
  ASSERT_EQ(mail.messages.size(), 1u);
  EXPECT_EQ(mail.messages[0].text,
            Report("\n\nWrite error.\nwork/foo.7mf  Related to file: work/foo.p04\n"));
}

// A changed character that keeps the short tag of its line: the line check
// shows it, and the line is repaired rather than written as it stands.
TEST_F(DecodeTest, DamageThatKeepsTheTagIsRepaired) {
  const std::string data = TestData(2 * kPartSize, 12);
  auto parts = EncodeForTest(data, "foo", "bin");
  std::string damaged;
  int line = 0;
  for (; line < kLinesPerPart - 1 && damaged.empty(); ++line)
    damaged = TagKeepingDamage(parts[1].lines[TestPart::Code(line)], true);
  ASSERT_FALSE(damaged.empty());
  parts[1].lines[TestPart::Code(line - 1)] = damaged;
  RunResult r = SendAll(parts, {1, 0});
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(st_.ReadFile("converted/foo.bin"), data);
  EXPECT_NE(r.console.find("### rebuilding a line ###"), std::string::npos);
}

TEST_F(DecodeTest, StrippedBitEightIsAnsweredToTheSender) {
  auto parts = EncodeForTest(TestData(6000), "foo", "bin");
  for (auto& text : parts[1].lines)
    for (char& c : text) c = static_cast<char>(c & 0x7F);
  RunResult r = SendAll(parts, {1, 0});
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_NE(r.console.find("\nBit 8 was stripped in the transfer.\nPlease resend.\n"),
            std::string::npos);
  MailFile mail = st_.Mail();
  ASSERT_EQ(mail.messages.size(), 1u);
  // The error reply goes to the user who sent the part, at the BBS it came from.
  EXPECT_EQ(mail.messages[0].sendLine, "SP DL1ABC @ DB0XYZ < TEST1");
  EXPECT_EQ(mail.messages[0].title, "Kovran Error.");
  EXPECT_NE(mail.messages[0].text.find("Result : Bit 8 was stripped in the transfer.\n"),
            std::string::npos);
  EXPECT_EQ(st_.List("work"), (std::vector<std::string>{"FOO.P01", "FOO.P02"}));
}

TEST_F(DecodeTest, FileLargerThanAllowedIsRefused) {
  auto config = Station::DefaultConfig();
  config[6] = "0 -1 5";  // originals up to 5 KB
  st_.WriteConfig(config);
  RunResult r = SendAll(EncodeForTest(TestData(5121), "foo", "bin"), {1, 0});
  ASSERT_EQ(r.status, 0) << r.console;
  MailFile mail = st_.Mail();
  ASSERT_EQ(mail.messages.size(), 1u);
  EXPECT_EQ(mail.messages[0].text,
            Report("\nError in File: work/foo.p01\n\nFile size excedeed the allowed original "
                   "size.\n\n"));
  EXPECT_EQ(st_.List("work"), (std::vector<std::string>{"FOO.P01", "FOO.P02"}));
}

// A part left from an earlier transfer, in another case, counts as present.
TEST_F(DecodeTest, PartsAreFoundWhateverTheirCase) {
  const std::string data = TestData(3 * kPartSize, 4);
  auto parts = EncodeForTest(data, "foo", "bin");
  st_.WriteFile("work/foo.p02", parts[1].Text());
  RunResult r = SendAll(parts, {2, 0});
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(st_.ReadFile("converted/foo.bin"), data);
  EXPECT_TRUE(st_.List("work").empty());
}

// The longest text the sysop can get from a decode, the wrong-length warning
// with a working directory of 80 characters, reaches the report whole.
TEST_F(DecodeTest, LongestReportIsNotCut) {
  const std::string work = "work" + std::string(75, 'w') + "/";
  ASSERT_EQ(work.size(), 80u);
  auto config = Station::DefaultConfig();
  config[3] = work;
  st_.WriteConfig(config);
  st_.MakeDir(work);
  // Both headers claim 62 bytes: the 81 lines decoded make 5,022.
  auto parts = EncodeForTest(TestData(4961), "foo", "bin");
  for (int k = 0; k < 2; ++k) {
    char line[kLineBufSize];
    BuildHeaderLine(line, k + 1, 2, "FOO.BIN", 62, 0x1400, 80);
    parts[k].lines[0] = std::string(line, kLineChars);
  }
  RunResult r = SendAll(parts, {1, 0});
  ASSERT_EQ(r.status, 0) << r.console;
  const std::string warning =
      "\nWarning: " + work +
      "foo.7mf have a wrong length.\nThis may be caused by a DISK FULL, or with more "
      "probability by 7plus data mixed\nfrom different file. A correction file was requested, "
      "but a correct\nreconstruction of the original file is not sure.\n";
  EXPECT_GT(warning.size(), 249u);
  MailFile mail = st_.Mail();
  ASSERT_EQ(mail.messages.size(), 1u);
  EXPECT_EQ(mail.messages[0].text, Report(warning));
}

// Code lines past the last line the header's size allows show that the size
// is wrong: the file is never delivered cut short, the parts and the metafile
// stay, and the sysop gets the wrong-length warning (after the error report
// when lines are missing too).
TEST_F(DecodeTest, LinesPastTheSizeInTheHeaderAreAWrongLength) {
  const std::string data = TestData(172);
  char header[kLineBufSize];
  BuildHeaderLine(header, 1, 1, "FOO.BIN", 112, HeaderField40(1, 1, 112), kLinesPerPart);
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    bool missing;
  };
  std::vector<std::string> claimed = EncodeForTest(data, "foo", "bin")[0].lines;
  claimed[0] = header;
  // A file of 112 bytes with the last line of another file of that name.
  std::vector<std::string> mixed = EncodeForTest(TestData(112, 7), "foo", "bin")[0].lines;
  mixed.insert(mixed.end() - 1, claimed[TestPart::Code(2)]);
  std::vector<std::string> gap = claimed;
  gap.erase(gap.begin() + TestPart::Code(0));
  for (const Case& c : std::vector<Case>{{"header says 112 bytes", claimed, false},
                                         {"a line of another file", mixed, false},
                                         {"a line missing too", gap, true}}) {
    SCOPED_TRACE(c.what);
    st_.Remove("work");
    st_.MakeDir("work");
    st_.Remove("mail/MAIL.IN");
    TestPart part{"foo.7pl", c.lines};
    RunResult r = st_.Run({Message(part)});
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.console.find("Decoding successful"), std::string::npos) << r.console;
    EXPECT_TRUE(st_.List("converted").empty());
    EXPECT_EQ(st_.List("work"), (std::vector<std::string>{"FOO.7PL", "foo.7mf"}));
    const std::string warning =
        "\nWarning: work/foo.7mf have a wrong length.\nThis may be caused by a DISK "
        "FULL, or "
        "with more probability by 7plus data mixed\nfrom different file. A correction "
        "file "
        "was requested, but a correct\nreconstruction of the original file is not "
        "sure.\n";
    MailFile mail = st_.Mail();
    ASSERT_EQ(mail.messages.size(), c.missing ? 2u : 1u);
    EXPECT_EQ(mail.messages.back().text, Report(warning));
    if (c.missing) {
      EXPECT_EQ(mail.messages[0].title, "FOO.ERR <+KOVRAN");
    }
  }
}

// A decoded file never takes the name of a file of the station in the
// working directory, whatever its case: it is refused like a corrupt
// header, the file of that name stays, the part stays and the metafile goes.
TEST_F(DecodeTest, ReservedNamesAreRefused) {
  struct Case {
    std::string workDir;  // as configured
    std::string stem, ext;  // the name in the header
    std::string present;  // the station's file of that name, in the station
  };
  const std::vector<Case> cases = {
      {"./", "kovran", "cfg", "KOVRAN.CFG"},
      {"mail/", "mail", "in", "mail/MAIL.IN"},
      {"mail/", "Mail", "007", "mail/MAIL.007"},
      {"mail/", "other", "lck", "mail/OTHER.LCK"},
      {"work/", "errors", "big", "work/ERRORS.BIG"},
      {"work/", "kovwork", "err", "work/KOVWORK.ERR"},
      {"work/", "kovext", "tmp", "work/KOVEXT.TMP"},
      {"work/", "bar", "c02", "work/BAR.C02"},
      {"work/", "bar", "err", "work/bar.err"},
  };
  for (const Case& c : cases) {
    const std::string name = c.stem + "." + c.ext;
    SCOPED_TRACE(name + " in " + c.workDir);
    auto config = Station::DefaultConfig();
    config[3] = c.workDir;
    st_.WriteConfig(config);
    const std::string before = *st_.ReadFile("KOVRAN.CFG");
    if (c.present != "KOVRAN.CFG") st_.WriteFile(c.present, "the station's own");
    const std::string kept = *st_.ReadFile(c.present);
    const TestPart part = EncodeForTest(TestData(300), c.stem, c.ext)[0];
    const std::string staged = UpperAscii(c.stem) + ".7PL";
    RunResult r = st_.Run({Message(part)});
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(st_.ReadFile(c.present).value_or("").substr(0, kept.size()), kept);
    EXPECT_EQ(st_.ReadFile("KOVRAN.CFG"), before);
    const std::string dir = c.workDir == "./" ? "" : c.workDir;
    EXPECT_TRUE(st_.Exists(dir + staged));
    EXPECT_FALSE(st_.Exists(dir + LowerAscii(c.stem) + ".7mf"));
    EXPECT_TRUE(st_.List("converted").empty());
    MailFile mail = st_.Mail();
    if (c.present == "mail/MAIL.IN") {
      mail = SplitMail(st_.ReadFile(c.present)->substr(kept.size()));
    }
    ASSERT_EQ(mail.messages.size(), 1u);
    EXPECT_EQ(mail.messages[0].text, Report("\nError in File: " + c.workDir + LowerAscii(staged) + "\n"
                                            "Reserved file name: " + LowerAscii(name) + "\n"));
    st_.Remove("mail/MAIL.IN");
    st_.Remove(dir + staged);
    if (c.present != "KOVRAN.CFG") st_.Remove(c.present);
  }
}

class FinishTest : public DecodeTest {
 protected:
  RunResult SendFile(const std::string& data, const std::map<std::string, std::string>& env = {}) {
    return SendAll(EncodeForTest(data, "foo", "bin"), {0}, env);
  }
};

TEST_F(FinishTest, SameWorkingAndConvertedDirectory) {
  auto config = Station::DefaultConfig();
  config[4] = "WORK/";
  st_.WriteConfig(config);
  const std::string data = TestData(1000);
  RunResult r = SendFile(data);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.console.find("Moving file"), std::string::npos);
  EXPECT_EQ(st_.ReadFile("work/foo.bin"), data);
  EXPECT_EQ(st_.List("work"), std::vector<std::string>{"foo.bin"});
}

TEST_F(FinishTest, NameAlreadyInTheConvertedDirectory) {
  st_.WriteFile("converted/FOO.BIN", "older");
  const std::string data = TestData(1000);
  RunResult r = SendFile(data);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(st_.ReadFile("converted/FOO.BIN"), "older");
  EXPECT_EQ(st_.ReadFile("work/foo.bin"), data);
  EXPECT_EQ(st_.List("work"), std::vector<std::string>{"foo.bin"});  // the part is gone
  MailFile mail = st_.Mail();
  ASSERT_EQ(mail.messages.size(), 1u);
  EXPECT_EQ(mail.messages[0].text,
            Report("\nFile 'foo.bin' already exist in the converted directory.\n"
                   "File was not moved.\n"));
}

TEST_F(FinishTest, CopyWhenTheRenameCannotMoveTheFile) {
  const std::string data = TestData(39000);
  // The first rename that names foo.bin is the one of the metafile into
  // the converted directory.
  RunResult r = SendAll(EncodeForTest(data, "foo", "bin"), {7, 6, 5, 4, 3, 2, 1, 0},
                        {{"KOVRAN_FAULTS", "rename:1:EXDEV:foo.bin"}});
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(st_.ReadFile("converted/foo.bin"), data);
  EXPECT_TRUE(st_.List("work").empty());
}

TEST_F(FinishTest, CopyThatFailsPartWayLeavesNoPartialFile) {
  const std::string data = TestData(39000);
  RunResult r =
      SendAll(EncodeForTest(data, "foo", "bin"), {7, 6, 5, 4, 3, 2, 1, 0},
              {{"KOVRAN_FAULTS", "rename:1:EXDEV:foo.bin,write:2:ENOSPC:KOVCOPY.TMP"}});
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_TRUE(st_.List("converted").empty());
  EXPECT_EQ(st_.ReadFile("work/foo.bin"), data);
  MailFile mail = st_.Mail();
  ASSERT_EQ(mail.messages.size(), 1u);
  EXPECT_EQ(mail.messages[0].text,
            Report("\nError while moving 'foo.bin' to the converted directory.\n"));
}

// A file in the converted directory is never replaced, also when the look
// for it fails or the name is a link that points out of the directory.
TEST_F(FinishTest, NothingInTheConvertedDirectoryIsReplaced) {
  const std::string data = TestData(1000);
  const std::string notMoved =
      Report("\nFile 'foo.bin' already exist in the converted directory.\n"
             "File was not moved.\n");
  struct Case {
    const char* what;
    const char* faults;
    bool link;  // converted/foo.bin is a dangling link to outside/foo.bin
  } cases[] = {
      {"the look fails", "exists:1:EIO:foo.bin", false},
      {"the look fails, then the rename", "exists:1:EIO:foo.bin,rename:1:EXDEV:foo.bin", false},
      {"dangling link", "", true},
      {"dangling link, copy", "rename:1:EXDEV:foo.bin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    st_.Remove("converted");
    st_.Remove("outside");
    st_.Remove("mail/MAIL.IN");
    st_.MakeDir("converted");
    st_.MakeDir("outside");
    if (c.link) {
      ASSERT_EQ(symlink("../outside/foo.bin", st_.Path("converted/foo.bin").c_str()), 0);
    } else {
      st_.WriteFile("converted/FOO.BIN", "older");
    }
    RunResult r = SendFile(data, {{"KOVRAN_FAULTS", c.faults}});
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.console.find("Decoding successful"), std::string::npos) << r.console;
    if (c.link) {
      EXPECT_TRUE(st_.List("outside").empty());
      EXPECT_EQ(st_.List("converted"), std::vector<std::string>{"foo.bin"});
    } else {
      EXPECT_EQ(st_.ReadFile("converted/FOO.BIN"), "older");
      EXPECT_EQ(st_.List("converted"), std::vector<std::string>{"FOO.BIN"});
    }
    EXPECT_EQ(st_.ReadFile("work/foo.bin"), data);
    MailFile mail = st_.Mail();
    ASSERT_EQ(mail.messages.size(), 1u);
    EXPECT_EQ(mail.messages[0].text, notMoved);
    st_.Remove("work/foo.bin");
  }
}

// A copy into the converted directory that is cut short by a kill at any
// write leaves no file there that a later run would take for the finished
// one; the next run delivers the file.
TEST_F(FinishTest, KilledCopyLeavesNoShortFile) {
  const std::string data = TestData(39000);
  auto parts = EncodeForTest(data, "foo", "bin");
  SendAll(parts, {7, 6, 5, 4, 3, 2, 1});
  std::map<std::string, std::string> staged;
  for (const std::string& name : st_.List("work")) staged[name] = *st_.ReadFile("work/" + name);
  const std::string crossDevice = "rename:1:EXDEV:foo.bin";
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at copy write " + std::to_string(n));
    st_.Remove("work");
    st_.Remove("converted");
    st_.MakeDir("converted");
    for (const auto& [name, bytes] : staged) st_.WriteFile("work/" + name, bytes);
    RunResult killed =
        st_.Run({Message(parts[0])}, {{"KOVRAN_FAULTS", crossDevice + ",write:" + std::to_string(n) +
                                               ":KILL@100:KOVCOPY.TMP"}});
    if (!killed.signaled) {
      EXPECT_GT(n, 1);  // the copy takes more than one write
      break;
    }
    std::optional<std::string> copied = st_.ReadFile("converted/foo.bin");
    EXPECT_TRUE(!copied || *copied == data) << copied->size() << " bytes";
    RunResult again = st_.Run({Message(parts[0])}, {{"KOVRAN_FAULTS", crossDevice}});
    EXPECT_EQ(again.status, 0) << again.console;
    EXPECT_TRUE(st_.ReadFile("converted/foo.bin") == data) << again.console;
    EXPECT_EQ(st_.List("converted"), std::vector<std::string>{"foo.bin"});
    EXPECT_TRUE(st_.List("work").empty());
  }
}

// A converted directory on another file system, when the machine has one.
TEST_F(FinishTest, ConvertedDirectoryOnAnotherFileSystem) {
  const std::string tmpl = MakeDirOnOtherFileSystem(st_.dir());
  if (tmpl.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
  const std::string conv = tmpl + "/";
  auto config = Station::DefaultConfig();
  config[4] = conv;
  st_.WriteConfig(config);
  const std::string data = TestData(49000);
  RunResult r = SendAll(EncodeForTest(data, "foo", "bin"), {9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
  EXPECT_EQ(r.status, 0) << r.console;
  std::string copied;
  if (FILE* f = std::fopen((conv + "foo.bin").c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) copied.append(buf, n);
    std::fclose(f);
  }
  std::filesystem::remove_all(tmpl);
  EXPECT_EQ(copied, data);
  EXPECT_TRUE(st_.List("work").empty());
}

}  // namespace

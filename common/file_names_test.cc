/*
 * Tables of inputs and expected results pin down how names for parts, corrections, mail files,
 * locks and working files are built, and how existing names are classified. Most tests walk an
 * array of cases and stream the input into the expectation, so a failure names its row and the
 * later rows still run. The tests share no fixture or state, so their order does not matter.
 */
#include "common/file_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The count matters only as one or more than one: a lone part gets .7pl, while with two even the
// first is numbered. Rows 10 and 16 tell hex from decimal, as they give p0a and p10.
TEST(FileNames, PartNames) {
  const struct {
    int part, partCount;
    const char* name;
  } cases[] = {{1, 1, "foo.7pl"},   {1, 2, "foo.p01"},     {9, 12, "foo.p09"},
               {10, 12, "foo.p0a"}, {255, 255, "foo.pff"}, {16, 20, "foo.p10"}};
  for (const auto& c : cases) {
    EXPECT_EQ(PartName("foo", c.part, c.partCount), c.name)
        << c.part << " of " << c.partCount;
  }
}

// Every number a part or correction file can carry, against printf.
TEST(FileNames, NumberedExtensionsAreTwoLowerCaseHexDigits) {
  // Runs past 255 to show that only the low byte counts: 256 gives ".p00" again and 300 (0x12C)
  // gives ".p2c".
  for (int n = 0; n <= 300; ++n) {
    char hex[8];
    // Without the mask, 256 would print as "100", since %02x sets a least width and not a
    // greatest.
    std::snprintf(hex, sizeof hex, "%02x", n & 0xFF);
    EXPECT_EQ(PartExtension(n), std::string(".p") + hex) << n;
    EXPECT_EQ(NumberedFilePath("w/", "foo", "c", n), std::string("w/foo.c") + hex) << n;
  }
}

// The extension is passed with its dot and matched in either case. ".P0G" fails on a digit that is
// not hex, ".C1" on having one digit where two are needed.
TEST(FileNames, KindOfExtension) {
  const struct {
    const char* ext;
    NameKind kind;
  } cases[] = {
      {".7PL", NameKind::kCodePart},    {".p0a", NameKind::kCodePart},
      {".PFF", NameKind::kCodePart},    {".P0G", NameKind::kOther},
      {".err", NameKind::kErrorReport}, {".COR", NameKind::kCorrection},
      {".c1f", NameKind::kCorrection},  {".C1", NameKind::kOther},
      {"", NameKind::kOther},           {".ZIP", NameKind::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(KindOfExtension(c.ext), c.kind) << c.ext;
}

// Reading is laxer than writing: names are made with three digits, but "MAIL.7" is read as 7.
// Anything but decimal digits after the dot, or nothing there, gives -1.
TEST(FileNames, NumberedMailFiles) {
  EXPECT_EQ(NumberedMailName(0), "MAIL.000");
  EXPECT_EQ(NumberedMailName(42), "MAIL.042");
  const struct {
    const char* name;
    int number;
  } cases[] = {{"MAIL.000", 0},  {"mail.199", 199}, {"MAIL.200", 200},
               {"MAIL.7", 7},    {"MAIL.IN", -1},   {"MAIL.", -1},
               {"MALL.001", -1}, {"MAIL.0x1", -1},  {"MAIL", -1}};
  for (const auto& c : cases) EXPECT_EQ(MailNumberOf(c.name), c.number) << c.name;
}

// A lower-case letter in the extension, as in "Mail.In", gives .lck; capitals, digits alone or no
// extension give .LCK. MAIL.IN and MAIL.000 in one directory therefore share a lock.
TEST(FileNames, LockNameFollowsTheCaseOfTheExtension) {
  const struct {
    const char* path;
    const char* lock;
  } cases[] = {
      {"C:\\BBS\\MAIL.IN", "C:\\BBS\\MAIL.LCK"},
      {"/srv/bbs/mail.in", "/srv/bbs/mail.lck"},
      {"/srv/bbs/Mail.In", "/srv/bbs/Mail.lck"},
      {"/srv/bbs/MAIL", "/srv/bbs/MAIL.LCK"},
      {"/srv/b.d/MAIL", "/srv/b.d/MAIL.LCK"},  // a dot in a directory is no extension
      {"MAIL.000", "MAIL.LCK"},
      {"errors.big", "errors.lck"},
  };
  for (const auto& c : cases) EXPECT_EQ(LockPathFor(c.path), c.lock) << c.path;
}

// The new extension replaces the old one unless that would give back the output's own name; then
// it is appended, in capitals. Record and temporary name are judged separately, so "feed.flk"
// changes only the first.
TEST(FileNames, RecordOfTheScannersOutputFile) {
  const struct {
    const char* output;
    const char* record;
    const char* temp;
  } cases[] = {
      {"/var/bbs/feed.out", "/var/bbs/feed.flk", "/var/bbs/feed.ftm"},
      {"C:\\BBS\\FEED.OUT", "C:\\BBS\\FEED.FLK", "C:\\BBS\\FEED.FTM"},
      {"feed", "feed.FLK", "feed.FTM"},
      {"feed.flk", "feed.flk.FLK", "feed.ftm"},  // never the output file itself
      {"FEED.FTM", "FEED.FLK", "FEED.FTM.FTM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FeedRecordPathFor(c.output), c.record) << c.output;
    EXPECT_EQ(FeedRecordTempPathFor(c.output), c.temp) << c.output;
  }
}

TEST(FileNames, WorkingDirectoryNames) {
  EXPECT_EQ(MetafilePath("work/", "foo"), "work/foo.7mf");
  EXPECT_EQ(FinishedPath("work/", "foo"), "work/foo.7mc");
  EXPECT_EQ(ErrorsBigPath("C:\\WORK\\"), "C:\\WORK\\ERRORS.BIG");
  EXPECT_EQ(ErrorsNewPath("/srv/work/"), "/srv/work/ERRORS.NEW");
  EXPECT_EQ(CopyTempPath("conv/"), "conv/KOVCOPY.TMP");
  EXPECT_EQ(StemFilesPattern("foo"), "foo.*");
  EXPECT_EQ(CorrectionFilesPattern("foo"), "foo.c*");
  EXPECT_TRUE(IsMetafileName("FOO.7MF"));
  EXPECT_FALSE(IsMetafileName("foo.7mf.zip"));
  // The stem ends at the first dot, not the last, and is put in capitals.
  EXPECT_EQ(ReportFileName("file.tar.gz"), "FILE.ERR");
  EXPECT_EQ(NumberedFilePath("w/", "foo", "c", 31), "w/foo.c1f");
  EXPECT_EQ(SingleFilePath("w/", "foo", "cor"), "w/foo.cor");
}

// The names a decoded file may not take, with "MAIL.IN" as the import file.
TEST(FileNames, ReservedNamesAreThoseTheStationReaches) {
  const struct {
    const char* name;
    bool reserved;
  } cases[] = {
      // The station's and the host's fixed names, in any case.
      {"KOVRAN.CFG", true},  {"kovwork.err", true}, {"KOVEXT.TMP", true},
      {"kovcopy.tmp", true}, {"ERRORS.BIG", true},  {"errors.new", true},
      {"KOVFEED.NBR", true}, {"kovfeed.tmp", true}, {"INIT.SRV", true},
      {"m_filter.sys", true}, {"DIRMES.SYS", true}, {"m_234567.mes", true},
      {"M_23456.MES", false}, {"M_23456X.MES", false},
      // Mail files and locks.
      {"mail.in", true},     {"MAIL.000", true},    {"mail.200", true},
      {"MAIL.201", false},   {"MAIL.LCK", true},    {"k1a2b.ltm", true},
      {"mail.out", false},
      // A transfer's files, for any stem.
      {"game.7pl", true},    {"game.p01", true},    {"GAME.P0A", true},
      {"game.pff", true},    {"game.7mf", true},    {"GAME.7MC", true},
      {"notes.cor", true},
      {"notes.c00", true},   {"notes.c01", true},   {"notes.cff", true},
      {"build.err", true},   {"game.e01", true},    {"abcdefgh.p05", true},
      // Of the same form, but nothing reaches them.
      {"game.p00", false},   {"game.e00", false},   {"game.e02", false},
      {"game.eff", false},   {"game.p0g", false},   {"game.c1", false},
      {"a.b.p01", false},    {"a.b.cor", false},    {"game.p001", false},
      {"game.zip", false},   {"readme", false},     {"game.7md", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsReservedFileName(c.name, "MAIL.IN"), c.reserved) << c.name;
  EXPECT_TRUE(IsReservedFileName("HOST.IMP", "host.imp"));
  // With no import file given, "mail.in" is free: it is reserved above only through the second
  // argument.
  EXPECT_FALSE(IsReservedFileName("mail.in", ""));
}

}  // namespace

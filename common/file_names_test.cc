#include "common/file_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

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
  for (int n = 0; n <= 300; ++n) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", n & 0xFF);
    EXPECT_EQ(PartExtension(n), std::string(".p") + hex) << n;
    EXPECT_EQ(NumberedFilePath("w/", "foo", "c", n), std::string("w/foo.c") + hex) << n;
  }
}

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

TEST(FileNames, WorkingDirectoryNames) {
  EXPECT_EQ(MetafilePath("work/", "foo"), "work/foo.7mf");
  EXPECT_EQ(FinishedPath("work/", "foo"), "work/foo.7mc");
  EXPECT_EQ(ErrorsBigPath("C:\\WORK\\"), "C:\\WORK\\ERRORS.BIG");
  EXPECT_EQ(ReportFileName("file.tar.gz"), "FILE.ERR");
  EXPECT_EQ(NumberedFilePath("w/", "foo", "c", 31), "w/foo.c1f");
  EXPECT_EQ(SingleFilePath("w/", "foo", "cor"), "w/foo.cor");
}

}  // namespace

namespace {

// The metafiles of another transfer, pending or finished, are the station's;
// a file may be named like its own.
TEST(FileNames, MetafilesOfAnotherTransferAreReserved) {
  for (const char* name : {"bar.7mf", "BAR.7MC"})
    EXPECT_TRUE(IsReservedFileName(name, "MAIL.IN", "foo", 1)) << name;
  for (const char* name : {"foo.7mf", "FOO.7mc", "bar.7md"})
    EXPECT_FALSE(IsReservedFileName(name, "MAIL.IN", "foo", 1)) << name;
}

}  // namespace

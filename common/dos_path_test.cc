/*
 * Checks the path functions against tables of literal inputs and results. The table loops use
 * EXPECT macros, which go on after a failure, and print the input, so one run shows every row that
 * fails. Single cases that need no table stand as plain expectations.
 */
#include "common/dos_path.h"

#include <gtest/gtest.h>

namespace {

// A path and the pieces expected from it; an empty string means that the piece must be absent.
struct SplitCase {
  const char* path;
  const char* drive;
  const char* dir;
  const char* name;
  const char* ext;
  bool wildcard;
};

TEST(SplitDosPath, Pieces) {
  // "ARCHIVE.TAR.GZ" splits at its last dot into "ARCHIVE.TAR" and ".GZ", then the name loses
  // "TAR" at 8 characters. "1:NAME" keeps its colon in the name, as a drive must be a letter.
  const SplitCase cases[] = {
      {"FOO.TXT", "", "", "FOO", ".TXT", false},
      {"C:\\BBS\\FILES\\FOO.ZIP", "C:", "\\BBS\\FILES\\", "FOO", ".ZIP", false},
      {"/srv/bbs/foo.zip", "", "/srv/bbs/", "foo", ".zip", false},
      {"sub\\dir/name.ext", "", "sub\\dir/", "name", ".ext", false},
      {"LONGFILENAME.TXT", "", "", "LONGFILE", ".TXT", false},
      {"FOO.HTML", "", "", "FOO", ".HTM", false},
      {"ARCHIVE.TAR.GZ", "", "", "ARCHIVE.", ".GZ", false},
      {"NOEXT", "", "", "NOEXT", "", false},
      {"DIR.D\\NOEXT", "", "DIR.D\\", "NOEXT", "", false},
      {"*.*", "", "", "*", ".*", true},
      {"FOO.P??", "", "", "FOO", ".P??", true},
      {"FO?", "", "", "FO?", "", true},
      {"A:", "A:", "", "", "", false},
      {"", "", "", "", "", false},
      {"C:NAME.X", "C:", "", "NAME", ".X", false},
      {"1:NAME", "", "", "1:NAME", "", false},
      {"DIR\\", "", "DIR\\", "", "", false},
  };
  for (const SplitCase& c : cases) {
    DosPathParts p = SplitDosPath(c.path);
    EXPECT_EQ(p.drive, c.drive) << c.path;
    EXPECT_EQ(p.dir, c.dir) << c.path;
    EXPECT_EQ(p.name, c.name) << c.path;
    EXPECT_EQ(p.ext, c.ext) << c.path;
    EXPECT_EQ(p.wildcard, c.wildcard) << c.path;
  }
  EXPECT_TRUE(SplitDosPath("").empty());
  EXPECT_FALSE(SplitDosPath("X").empty());
}

TEST(DosPath, Separators) {
  // "sub/dir\x" gains "/", because one "/" anywhere decides, not the last separator.
  const struct {
    const char* path;
    const char* withSeparator;
  } cases[] = {
      {"C:\\FILES", "C:\\FILES\\"},
      {"C:\\FILES\\", "C:\\FILES\\"},
      {"/srv/files", "/srv/files/"},
      {"/srv/files/", "/srv/files/"},
      {"work", "work\\"},
      {"sub/dir\\x", "sub/dir\\x/"},
      {"x\\", "x\\"},
      {"", "\\"},
  };
  for (const auto& c : cases) {
    std::string dir = c.path;
    AppendDirSeparator(dir);
    EXPECT_EQ(dir, c.withSeparator) << c.path;
  }
  // Index 3 is the last separator in both strings, whichever kind comes last.
  EXPECT_EQ(LastDosSeparator("a\\b/c"), 3u);
  EXPECT_EQ(LastDosSeparator("a/b\\c"), 3u);
  EXPECT_EQ(LastDosSeparator("abc"), std::string_view::npos);
}

TEST(DosPath, NameEqual) {
  EXPECT_TRUE(DosNameEqual("mail.in", "MAIL.IN"));
  EXPECT_TRUE(DosNameEqual("", ""));
  // No padding is trimmed: the trailing blank makes the sizes differ.
  EXPECT_FALSE(DosNameEqual("MAIL.IN", "MAIL.IN "));
  EXPECT_FALSE(DosNameEqual("MAIL.IN", "MAIL.IM"));
  // Only ASCII letters fold: bytes above 127 compare exactly.
  EXPECT_FALSE(DosNameEqual("\x84", "\x8e"));
}

TEST(DosPatternMatch, Wildcards) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "FOO.TXT", true},
      {"*.*", "noext", true},
      {"*.*", "a.b.c", true},
      {"*", "noext", true},
      {"*", "FOO.TXT", false},
      {"FOO.P??", "foo.p01", true},
      {"FOO.P??", "FOO.P1", true},
      {"FOO.P??", "FOO.P123", false},
      {"FOO.P??", "FOO.7PL", false},
      {"FOO.P??", "FOOX.P01", false},
      {"F*.TXT", "FRED.txt", true},
      {"F*.TXT", "GRED.TXT", false},
      {"MAIL.IN", "mail.in", true},
      {"MAIL.IN", "MAIL.INX", false},
      {"?", "", true},
      {"A?B", "A", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosPatternMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

}  // namespace

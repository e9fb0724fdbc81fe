#include "codec/name_listing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "common/dos_file.h"
#include "common/file_names.h"
#include "common/folded_name.h"
#include "common/temp_dir_for_test.h"

namespace {

TEST(NameListingTest, FindsNamesWithoutRegardToCase) {
  TempDirForTest tmp;
  for (const char* name : {"FOO.P01", "foo.p02", "Foo.P02", "foo.p03", "bar.p01"})
    tmp.Put(name, "x");
  const std::string dir = tmp.dir() + "/";
  NameListing listing(dir, "foo.*");
  const struct {
    const char* asked;
    const char* found;  // "" when absent
  } cases[] = {
      {"foo.p01", "FOO.P01"}, {"foo.p02", "foo.p02"},  // the exact spelling wins
      {"FOO.P02", "Foo.P02"},                          // else the first in byte order
      {"FOO.P03", "foo.p03"}, {"foo.p04", ""},
      {"bar.p01", ""},  // not in the listed pattern
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listing.Path(c.asked), *c.found ? dir + c.found : "") << c.asked;
    EXPECT_EQ(listing.Has(c.asked), *c.found != '\0') << c.asked;
  }
}

// All the parts of a large file, some of them twice in two cases: every one
// found from the one listing, the rule kept for each.
TEST(NameListingTest, EveryPartOfALargeFileIsFound) {
  TempDirForTest tmp;
  auto part = [](int n, bool upper) {
    char name[16];
    std::snprintf(name, sizeof name, upper ? "BIG.P%02X" : "big.p%02x", n);
    return std::string(name);
  };
  for (int n = 1; n <= 255; ++n) {
    tmp.Put(part(n, n % 2 == 0), "x");
    if (n % 5 == 0) tmp.Put(part(n, n % 2 != 0), "x");
  }
  const std::string dir = tmp.dir() + "/";
  NameListing listing(dir, "BIG.*");
  for (int n = 1; n <= 255; ++n) {
    const std::string upper = part(n, true), lower = part(n, false);
    // Both spellings there: each asks for itself; else the one there.
    EXPECT_EQ(listing.Path(upper), dir + (n % 5 == 0 || n % 2 == 0 ? upper : lower)) << n;
    EXPECT_EQ(listing.Path(lower), dir + (n % 5 == 0 || n % 2 != 0 ? lower : upper)) << n;
    // Another spelling: the first in byte order, upper case before lower.
    std::string mixed = "Big" + upper.substr(3);
    EXPECT_EQ(listing.Path(mixed), dir + (n % 5 == 0 || n % 2 == 0 ? upper : lower)) << n;
  }
  EXPECT_EQ(listing.Path("big.p00"), "");
  EXPECT_EQ(listing.Path("big.p100"), "");
}

// The lookup gives what a plain walk over the names gives: the exact
// spelling, else the first in byte order of the spellings without regard to
// case. Names of one spelling, of several, and names that share a hash
// without being equal ("@" and "`") side by side.
TEST(NameListingTest, LookupIsThatOfAWalkOverTheNames) {
  TempDirForTest tmp;
  const std::vector<std::string> names = {
      "A.P01",  "a.p02",  "A.p02",  "a.P02", "x@.p01", "x`.p01", "X@.P01", "b",
      "B.",     "ab.c",   "AB.C",   "aB.c",  "q.p7f",  "z1.p01", "Z1.P02", "z1.P03",
      "~.p01",  "^.p01",  "[.P01",  "{.p01", "m.p0a",  "M.P0A",  "m.p0A",  "n.p0b"};
  for (const std::string& n : names) tmp.Put(n, "x");
  const std::string dir = tmp.dir() + "/";
  NameListing listing(dir, "*.*");
  auto walk = [&](const std::string& asked) {
    const std::string* first = nullptr;
    for (const std::string& n : names) {
      if (n == asked) return dir + n;
      if (EqualFolded(n, asked) && (first == nullptr || n < *first)) first = &n;
    }
    return first ? dir + *first : std::string();
  };
  std::vector<std::string> asked = names;
  for (const char* extra : {"a.p01", "A.P02", "x@.P01", "X`.P01", "x`.P01", "B", "AB.c",
                            "q.P7F", "Z1.p01", "{.P01", "[.p01", "M.p0a", "N.P0B",
                            "a.p03", "x.p01", "", "b.", "ab.cd"})
    asked.push_back(extra);
  for (const std::string& a : asked) {
    EXPECT_EQ(listing.Path(a), walk(a)) << a;
    EXPECT_EQ(listing.Has(a), !walk(a).empty()) << a;
  }
}

TEST(NameListingTest, UnreadableDirectoryLeavesTheLookupToTheFileLayer) {
  TempDirForTest tmp;
  NameListing listing(tmp.dir() + "/missing/", "*.*");
  EXPECT_EQ(listing.Path("a.b"), tmp.dir() + "/missing/a.b");
  EXPECT_FALSE(listing.Has("a.b"));
}

// The names made once are the names made for each part, for every part
// count (a guess of 1 or 2 at first, then the header's, which may be any)
// and every stem, in whatever order they are asked for.
TEST(PartNameTableTest, NamesMadeOnceAreTheNamesMadePerPart) {
  for (const char* stem : {"", "a", "foo", "FOO", "Big", "abcdefgh", "a-b_c$1", "x.y"}) {
    PartNameTable table(stem);
    for (int count : {2, 1, -1, 0, 3, 16, 255, 256, 300, 1000}) {
      for (int part :
           {1, 2, 3, 9, 10, 15, 16, 17, 100, 160, 254, 255, 256, 257, 300, 511, 512}) {
        EXPECT_EQ(table.Name(part, count), PartName(stem, part, count))
            << stem << " " << part << " of " << count;
      }
    }
    PartNameTable fresh(stem);
    for (int part = 300; part >= -2; --part)
      EXPECT_EQ(fresh.Name(part, 255), PartName(stem, part, 255)) << stem << " " << part;
  }
}

// Opens and deletes through the listing are those of the file layer on the
// name's path as on disk; a name the listing does not show fails without a
// call of the layer.
TEST(NameListingTest, OpensAndDeletesTheFilesItFound) {
  TempDirForTest tmp;
  tmp.Put("FOO.P01", "one");
  tmp.Put("Foo.P02", "two");
  const std::string dir = tmp.dir() + "/";
  NameListing listing(dir, "foo.*");
  auto f = listing.Open("foo.p01", OpenMode::kReadListed, FileKind::kBinary);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->path(), dir + "FOO.P01");
  EXPECT_EQ(f->Getc(), 'o');
  f->Close();

  long before = FileLayerCalls();
  EXPECT_FALSE(listing.Open("foo.p03", OpenMode::kRead, FileKind::kBinary));
  EXPECT_FALSE(listing.Delete("foo.p03"));
  EXPECT_EQ(FileLayerCalls(), before);

  InjectFault(FileOp::kOpen, 1, EACCES, "FOO.P02");
  EXPECT_FALSE(listing.Open("foo.p02", OpenMode::kRead, FileKind::kBinary));
  EXPECT_EQ(DosErrno(), EACCES);
  InjectFault(FileOp::kDelete, 1, EBUSY, "foo.p02");
  EXPECT_FALSE(listing.Delete("FOO.P02"));
  EXPECT_EQ(DosErrno(), EBUSY);
  ClearFaults();
  before = FileLayerCalls();
  EXPECT_TRUE(listing.Delete("FOO.P02"));
  EXPECT_EQ(FileLayerCalls(), before + 1);
  EXPECT_FALSE(DosExists(dir + "foo.p02"));
  // The listing is of the moment it was made: the file is gone all the same.
  EXPECT_FALSE(listing.Delete("FOO.P02"));
  EXPECT_EQ(DosErrno(), ENOENT);

  // Without a listing the file layer looks the name up.
  NameListing none(dir + "missing/", "*.*");
  EXPECT_FALSE(none.Open("a.b", OpenMode::kRead, FileKind::kBinary));
  EXPECT_EQ(DosErrno(), ENOENT);
  EXPECT_FALSE(none.Delete("a.b"));
}

}  // namespace

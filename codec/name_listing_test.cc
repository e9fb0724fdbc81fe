#include "codec/name_listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

TEST(NameListingTest, UnreadableDirectoryLeavesTheLookupToTheFileLayer) {
  TempDirForTest tmp;
  NameListing listing(tmp.dir() + "/missing/", "*.*");
  EXPECT_EQ(listing.Path("a.b"), tmp.dir() + "/missing/a.b");
  EXPECT_FALSE(listing.Has("a.b"));
}

}  // namespace

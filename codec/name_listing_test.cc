#include "codec/name_listing.h"

#include <gtest/gtest.h>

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
      {"foo.p01", "FOO.P01"},
      {"foo.p02", "foo.p02"},  // the exact spelling wins
      {"FOO.P02", "Foo.P02"},  // else the first in byte order
      {"FOO.P03", "foo.p03"},
      {"foo.p04", ""},
      {"bar.p01", ""},  // not in the listed pattern
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listing.Path(c.asked), *c.found ? dir + c.found : "") << c.asked;
    EXPECT_EQ(listing.Has(c.asked), *c.found != '\0') << c.asked;
  }
}

TEST(NameListingTest, UnreadableDirectoryLeavesTheLookupToTheFileLayer) {
  TempDirForTest tmp;
  NameListing listing(tmp.dir() + "/missing/", "*.*");
  EXPECT_EQ(listing.Path("a.b"), tmp.dir() + "/missing/a.b");
  EXPECT_FALSE(listing.Has("a.b"));
}

}  // namespace

// The listing the file layer keeps of a directory: names found without
// regard to case stay right through the layer's own changes and through
// changes made by others, and a directory is read whole only once.
#include "common/dir_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/directory_reader.h"
#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"

namespace {

// Counts the directories read whole while it lives, from the trace on
// standard error.
class ListingCounter {
 public:
  // Counts from a layer as a new process has it, whatever tests ran before
  // in this one.
  ListingCounter() {
    DosForgetListings();
    DosTraceListings(true);
    testing::internal::CaptureStderr();
  }
  int Stop() {
    DosTraceListings(false);
    std::string trace = testing::internal::GetCapturedStderr();
    int n = 0;
    for (size_t at = 0; (at = trace.find("listing ", at)) != std::string::npos; ++at) ++n;
    return n;
  }
};

// Gives the directory a modification time of its own, as a change by
// another program within another clock tick would.
void AgeDirectory(const std::string& dir, int seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

bool Create(const std::string& path) {
  auto f = DosFile::Open(path, OpenMode::kWrite, FileKind::kBinary);
  return f && f->Close();
}

TEST(DirListing, OwnChangesKeepTheListingRightWithoutReadingItAgain) {
  TempDirForTest tmp;
  tmp.Put("Alpha.TXT", "a");
  tmp.Put("beta.txt", "b");
  ListingCounter counter;
  EXPECT_EQ(HostPath(tmp.Path("ALPHA.txt")), tmp.Path("Alpha.TXT"));
  EXPECT_FALSE(DosExists(tmp.Path("GAMMA.TXT")));
  ASSERT_TRUE(Create(tmp.Path("Gamma.txt")));
  EXPECT_EQ(HostPath(tmp.Path("GAMMA.TXT")), tmp.Path("Gamma.txt"));
  ASSERT_TRUE(DosRename(tmp.Path("BETA.TXT"), tmp.Path("Delta.Txt")));
  EXPECT_FALSE(DosExists(tmp.Path("BETA.TXT")));
  EXPECT_EQ(HostPath(tmp.Path("delta.txt")), tmp.Path("Delta.Txt"));
  ASSERT_TRUE(DosDelete(tmp.Path("alpha.txt")));
  EXPECT_FALSE(DosExists(tmp.Path("ALPHA.TXT")));
  ASSERT_TRUE(DosMakeDirectory(tmp.Path("Sub")));
  EXPECT_TRUE(DosIsDirectory(tmp.Path("SUB")));
  ASSERT_TRUE(DosRenameNoReplace(tmp.Path("GAMMA.TXT"), tmp.Path("Epsilon.txt")));
  EXPECT_FALSE(DosExists(tmp.Path("gamma.txt")));
  ASSERT_TRUE(DosLink(tmp.Path("EPSILON.TXT"), tmp.Path("Gamma.txt")));
  EXPECT_EQ(HostPath(tmp.Path("GAMMA.TXT")), tmp.Path("Gamma.txt"));
  auto found = DosFindFiles(tmp.dir(), "*.TXT");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (std::vector<std::string>{"Delta.Txt", "Epsilon.txt", "Gamma.txt"}));
  EXPECT_EQ(counter.Stop(), 1);
}

TEST(DirListing, AChangeByAnotherProgramIsSeen) {
  TempDirForTest tmp;
  tmp.Put("one.txt", "1");
  EXPECT_FALSE(DosExists(tmp.Path("TWO.TXT")));
  tmp.Put("two.txt", "2");
  std::remove(tmp.Path("one.txt").c_str());
  AgeDirectory(tmp.dir(), 1000000);
  EXPECT_TRUE(DosExists(tmp.Path("TWO.TXT")));
  EXPECT_FALSE(DosExists(tmp.Path("ONE.TXT")));
  auto found = DosFindFiles(tmp.dir(), "*.*");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::vector<std::string>{"two.txt"});
}

TEST(DirListing, ExactCaseWinsElseTheFirstInByteOrder) {
  TempDirForTest tmp;
  for (const char* name : {"mAil.txt", "Mail.txt", "MAIL.txt"}) tmp.Put(name, name);
  EXPECT_EQ(HostPath(tmp.Path("Mail.txt")), tmp.Path("Mail.txt"));
  EXPECT_EQ(HostPath(tmp.Path("mail.TXT")), tmp.Path("MAIL.txt"));
  ASSERT_TRUE(DosDelete(tmp.Path("MAIL.txt")));
  EXPECT_EQ(HostPath(tmp.Path("mail.TXT")), tmp.Path("Mail.txt"));
  ASSERT_TRUE(DosRename(tmp.Path("mail.TXT"), tmp.Path("mail.new")));
  EXPECT_EQ(HostPath(tmp.Path("MAIL.txt")), tmp.Path("mAil.txt"));
}

TEST(DirListing, BypassedDirectoriesAndLockFilesAreAskedOfTheFileSystem) {
  TempDirForTest mail, work;
  DosBypassListing(mail.dir());
  EXPECT_FALSE(DosExists(mail.Path("MAIL.IN")));
  EXPECT_FALSE(DosExists(work.Path("ERRORS.LCK")));
  // Made by another program within the same clock tick: the directory's
  // time may not change, and the file is seen all the same.
  mail.Put("mail.in", "x");
  work.Put("errors.lck", "1");
  EXPECT_TRUE(DosExists(mail.Path("MAIL.IN")));
  EXPECT_TRUE(DosExists(work.Path("ERRORS.LCK")));
}

// Many creates after the directory was listed (the listing grows past its
// first size), deletes, and names created again in another case after their
// delete: every answer as the file system gives it, from one listing.
TEST(DirListing, ManyOwnCreatesAndDeletesAgreeWithTheFileSystem) {
  TempDirForTest tmp;
  tmp.Put("seed.txt", "s");
  ListingCounter counter;
  EXPECT_FALSE(DosExists(tmp.Path("P000.TXT")));
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, i % 2 ? "p%03d.txt" : "P%03d.TXT", i);
    ASSERT_TRUE(Create(tmp.Path(name))) << name;
  }
  for (int i = 0; i < 300; i += 3) {
    char name[16];
    std::snprintf(name, sizeof name, "p%03d.Txt", i);
    ASSERT_TRUE(DosDelete(tmp.Path(name))) << name;
  }
  ASSERT_TRUE(Create(tmp.Path("p003.txt")));  // back in the case it had
  ASSERT_TRUE(Create(tmp.Path("P006.txt")));  // was P006.TXT
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%03d.tXT", i);
    bool there = i % 3 != 0 || i == 3 || i == 6;
    EXPECT_EQ(DosExists(tmp.Path(name)), there) << name;
  }
  EXPECT_EQ(HostPath(tmp.Path("p006.TXT")), tmp.Path("P006.txt"));
  EXPECT_EQ(HostPath(tmp.Path("P001.TXT")), tmp.Path("p001.txt"));
  auto found = DosFindFiles(tmp.dir(), "P00?.*");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found,
            (std::vector<std::string>{"P002.TXT", "P004.TXT", "P006.txt", "P008.TXT",
                                      "p001.txt", "p003.txt", "p005.txt", "p007.txt"}));
  // At most: a directory of an earlier test that was bypassed may have left
  // its inode number to this one, which is then asked of the file system.
  EXPECT_LE(counter.Stop(), 1);
}

// Our own changes cost the directory no status call; the times they leave
// are taken by the next lookup, or by a settle at the end of an operation,
// and a change by another program after that is seen.
TEST(DirListing, AChangeByAnotherProgramAfterOurOwnIsSeen) {
  for (bool settle : {false, true}) {
    SCOPED_TRACE(settle ? "settled" : "looked up");
    TempDirForTest tmp;
    tmp.Put("one.txt", "1");
    tmp.Put("two.txt", "2");
    EXPECT_TRUE(DosExists(tmp.Path("ONE.TXT")));
    ASSERT_TRUE(DosDelete(tmp.Path("one.txt")));
    ASSERT_TRUE(Create(tmp.Path("Three.txt")));
    if (settle) {
      DosSettleListings();
    } else {
      EXPECT_EQ(HostPath(tmp.Path("THREE.TXT")), tmp.Path("Three.txt"));
    }
    tmp.Put("four.txt", "4");
    std::remove(tmp.Path("two.txt").c_str());
    AgeDirectory(tmp.dir(), 2000000);
    EXPECT_TRUE(DosExists(tmp.Path("FOUR.TXT")));
    EXPECT_FALSE(DosExists(tmp.Path("TWO.TXT")));
    auto found = DosFindFiles(tmp.dir(), "*.TXT");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (std::vector<std::string>{"Three.txt", "four.txt"}));
  }
}

// A listed directory that we move away, and a new one made in its place:
// each path answers for the directory that is there now.
TEST(DirListing, ADirectoryMovedByUsIsKnownWhereItIsNow) {
  TempDirForTest tmp;
  ASSERT_TRUE(DosMakeDirectory(tmp.Path("Old")));
  tmp.Put("Old/x.txt", "x");
  EXPECT_EQ(HostPath(tmp.Path("OLD/X.TXT")), tmp.Path("Old/x.txt"));
  ASSERT_TRUE(DosRename(tmp.Path("old"), tmp.Path("Moved")));
  ASSERT_TRUE(DosMakeDirectory(tmp.Path("Old")));
  ASSERT_TRUE(Create(tmp.Path("old/Y.txt")));
  EXPECT_FALSE(DosExists(tmp.Path("Old/X.TXT")));
  EXPECT_EQ(HostPath(tmp.Path("OLD/y.TXT")), tmp.Path("Old/Y.txt"));
  EXPECT_EQ(HostPath(tmp.Path("MOVED/X.TXT")), tmp.Path("Moved/x.txt"));
  ASSERT_TRUE(DosDelete(tmp.Path("moved/X.TXT")));
  EXPECT_FALSE(DosExists(tmp.Path("Moved/x.txt")));
  EXPECT_TRUE(DosExists(tmp.Path("Old/y.txt")));
  auto old = DosFindFiles(tmp.Path("Old"), "*.*");
  auto moved = DosFindFiles(tmp.Path("Moved"), "*.*");
  ASSERT_TRUE(old && moved);
  EXPECT_EQ(*old, std::vector<std::string>{"Y.txt"});
  EXPECT_EQ(*moved, std::vector<std::string>{});
}

// A directory larger than one read of the kernel's records, with names of
// every length from 1 to 21 bytes in mixed case: each is found in the other
// case from the one listing, and a search by pattern finds exactly its names.
TEST(DirListing, LargeDirectoryFindsEveryNameInAnyCase) {
  TempDirForTest tmp;
  std::vector<std::string> names;
  for (int i = 0; i < 9000; ++i) {
    std::string name = std::to_string(i);
    for (int k = 0; k < i % 18; ++k) {
      char c = static_cast<char>('a' + (i + k) % 26);
      name += (i + k) % 2 ? static_cast<char>(c - 'a' + 'A') : c;
    }
    names.push_back(name);
    tmp.Put(name, "");
  }
  auto swapped = [](std::string name) {
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
      } else if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return name;
  };
  ListingCounter counter;
  for (const std::string& name : names) {
    ASSERT_EQ(HostPath(tmp.Path(swapped(name))), tmp.Path(name)) << name;
    ASSERT_FALSE(DosExists(tmp.Path(swapped(name) + "q"))) << name;
  }
  auto found = DosFindFiles(tmp.dir(), "12*");
  ASSERT_TRUE(found);
  std::vector<std::string> expected;
  for (const std::string& name : names) {
    if (name.compare(0, 2, "12") == 0) expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*found, expected);
  EXPECT_EQ(counter.Stop(), 1);
}

// A directory whose names are tried by their spellings (a download
// directory) is never kept in memory: a name in upper or lower case costs
// no read of it, another costs one read for a look, its kind and its open
// together, and a change of the layer's own is seen at once.
TEST(DirListing, SpellingsFirstReadTheDirectoryOnlyForAMixedName) {
  TempDirForTest tmp;
  tmp.Put("upper.txt", "");
  tmp.Put("LOWER.TXT", "");
  tmp.Put("lower.txt", "l");
  tmp.Put("Mixed.Txt", "m");
  tmp.Put("mIXED.txt", "-");
  for (int i = 0; i < 100; ++i) tmp.Put("other" + std::to_string(i), "");
  DosSpellingsFirst(tmp.dir());
  const struct {
    const char* asked;
    const char* found;
    long reads;
  } cases[] = {
      {"LOWER.TXT", "LOWER.TXT", 0},   // as written
      {"Upper.Txt", "upper.txt", 0},   // all lower case
      {"Lower.Txt", "LOWER.TXT", 0},   // all upper case before lower case
      {"MIXED.TXT", "Mixed.Txt", 1},   // the first in byte order
      {"mixed.txt", "Mixed.Txt", 1},
      {"NOSUCH.TXT", "NOSUCH.TXT", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    const long reads = DirectoryReads();
    EXPECT_EQ(HostPath(tmp.Path(c.asked)), tmp.Path(c.found));
    const bool exists = DosExists(tmp.Path(c.asked));
    EXPECT_EQ(exists, std::string(c.asked) != "NOSUCH.TXT");
    EXPECT_EQ(DosIsDirectory(tmp.Path(c.asked)), false);
    auto f = DosFile::Open(tmp.Path(c.asked), OpenMode::kRead, FileKind::kBinary);
    EXPECT_EQ(f != nullptr, exists);
    EXPECT_EQ(DirectoryReads() - reads, c.reads);
  }
  // Made by the layer itself: seen at once.
  ASSERT_TRUE(Create(tmp.Path("nosuch.TXT")));
  EXPECT_EQ(HostPath(tmp.Path("NOSUCH.txt")), tmp.Path("nosuch.TXT"));
  ASSERT_TRUE(DosDelete(tmp.Path("NOSUCH.TXT")));
  EXPECT_FALSE(DosExists(tmp.Path("NOSUCH.TXT")));
}

}  // namespace

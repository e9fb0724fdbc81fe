#include "codec/finishing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/temp_dir_for_test.h"
#include "codec/name_listing.h"

namespace {

class FinishingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(tmp_.Path("work"));
    std::filesystem::create_directory(tmp_.Path("conv"));
    // Both directories end in a slash because file names are appended to them as they stand, as in
    // workDir + "file.7mf".
    ctx_.workDir = tmp_.Path("work/");
    ctx_.convertedDir = tmp_.Path("conv/");
    ctx_.reportText = &report_;
  }
  // Faults are armed through free functions and not through the fixture, so one left over could
  // strike a later test.
  void TearDown() override { ClearFaults(); }
  bool Exists(std::string_view name) { return std::filesystem::exists(tmp_.Path(name)); }

  // Runs MoveToConverted on a metafile holding |data|; returns its result
  // and leaves the console text in console_.
  MoveResult Move(const std::string& data) {
    tmp_.Put("work/file.7mf", data);
    testing::internal::CaptureStdout();
    MoveResult r = MoveToConverted("file.zip", ctx_.workDir + "file.7mf", ctx_);
    console_ = testing::internal::GetCapturedStdout();
    return r;
  }

  TempDirForTest tmp_;
  CodecContext ctx_;
  std::string report_;
  std::string console_;
};

TEST_F(FinishingTest, MovesIntoTheConvertedDirectory) {
  tmp_.Put("work/file.zip", "old");  // a file of that name in the working directory is replaced
  EXPECT_EQ(Move("decoded"), MoveResult::kMoved);
  EXPECT_EQ(tmp_.Get("conv/file.zip"), "decoded");
  EXPECT_FALSE(Exists("work/file.zip"));
  EXPECT_FALSE(Exists("work/file.7mf"));
  EXPECT_EQ(console_, "\nMoving file to the converted directory.\n");
  EXPECT_EQ(report_, "");
}

TEST_F(FinishingTest, SameDirectoryKeepsTheFileInPlace) {
  ctx_.convertedDir = tmp_.Path("WORK/");  // the same text without regard to case
  ctx_.workDir = tmp_.Path("work/");
  EXPECT_EQ(Move("decoded"), MoveResult::kMoved);
  EXPECT_EQ(tmp_.Get("work/file.zip"), "decoded");
  EXPECT_EQ(console_, "");
}

TEST_F(FinishingTest, ExistingConvertedFileIsLeftAlone) {
  tmp_.Put("conv/FILE.ZIP", "earlier");
  EXPECT_EQ(Move("decoded"), MoveResult::kNotPlaced);
  EXPECT_EQ(tmp_.Get("conv/FILE.ZIP"), "earlier");
  EXPECT_EQ(tmp_.Get("work/file.zip"), "decoded");
  const std::string text =
      "\nFile 'file.zip' already exist in the converted directory.\nFile was not moved.\n";
  EXPECT_EQ(report_, text);
  EXPECT_EQ(console_, "\nMoving file to the converted directory.\n" + text);
}

// The metafile is renamed to the file's name in the working directory when
// that is the converted directory too, and when the converted directory
// has a file of that name already.
TEST_F(FinishingTest, MetafileThatCannotBeRenamed) {
  const std::string text = "\nUnable to rename .7MF file into 'file.zip'\n";
  InjectFault(FileOp::kRename, 1, EACCES);
  ctx_.convertedDir = ctx_.workDir;
  EXPECT_EQ(Move("decoded"), MoveResult::kNotRenamed);
  EXPECT_EQ(report_, text);
  EXPECT_EQ(console_, report_);
  EXPECT_EQ(tmp_.Get("work/file.7mf"), "decoded");

  ClearFaults();
  report_.clear();
  ctx_.convertedDir = tmp_.Path("conv/");
  tmp_.Put("conv/file.zip", "earlier");
  InjectFault(FileOp::kRename, 1, EACCES);
  EXPECT_EQ(Move("decoded"), MoveResult::kNotRenamed);
  EXPECT_EQ(report_, text);
  EXPECT_EQ(console_, "\nMoving file to the converted directory.\n" + text);
  EXPECT_EQ(tmp_.Get("work/file.7mf"), "decoded");
  EXPECT_EQ(tmp_.Get("conv/file.zip"), "earlier");
}

TEST_F(FinishingTest, CopiesWhenTheRenameCrossesDevices) {
  std::string big(100000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 300);
  tmp_.Put("work/file.zip", "old");
  InjectFault(FileOp::kRename, 1, EXDEV);
  EXPECT_EQ(Move(big), MoveResult::kMoved);
  EXPECT_EQ(tmp_.Get("conv/file.zip"), big);
  EXPECT_FALSE(Exists("work/file.zip"));
  EXPECT_FALSE(Exists("work/file.7mf"));
  EXPECT_FALSE(Exists("conv/KOVCOPY.TMP"));
}

// The metafile goes into the converted directory without a stop under the
// file's name in the working directory, where a run cut short would leave
// a file that nothing knows for a finished one: the one rename there is.
TEST_F(FinishingTest, MetafileGoesStraightToItsPlace) {
  InjectFault(FileOp::kRename, 2, EACCES);
  EXPECT_EQ(Move("decoded"), MoveResult::kMoved);
  EXPECT_EQ(tmp_.Get("conv/file.zip"), "decoded");
  EXPECT_FALSE(Exists("work/file.7mf"));
}

// A copy of a complete metafile put in place by a run cut short before it
// deleted the metafile is known by its bytes.
TEST_F(FinishingTest, CopyAlreadyPlaced) {
  tmp_.Put("work/file.7mc", "decoded");
  const std::string meta = ctx_.workDir + "file.7mc";
  EXPECT_FALSE(AlreadyPlaced("file.zip", meta, ctx_));
  tmp_.Put("conv/file.zip", "decodeD");
  EXPECT_FALSE(AlreadyPlaced("file.zip", meta, ctx_));
  tmp_.Put("conv/file.zip", "decoded!");
  EXPECT_FALSE(AlreadyPlaced("file.zip", meta, ctx_));
  ctx_.convertedDir = ctx_.workDir;
  tmp_.Put("work/file.zip", "decoded");
  EXPECT_FALSE(AlreadyPlaced("file.zip", meta, ctx_));
  EXPECT_TRUE(Exists("work/file.7mc"));
  ctx_.convertedDir = tmp_.Path("conv/");
  tmp_.Put("conv/file.zip", "decoded");
  EXPECT_TRUE(AlreadyPlaced("file.zip", meta, ctx_));
  EXPECT_FALSE(Exists("work/file.7mc"));
  EXPECT_EQ(tmp_.Get("conv/file.zip"), "decoded");
}

TEST_F(FinishingTest, FailedCopyLeavesNothingInTheConvertedDirectory) {
  const struct {
    FileOp op;
    int nth;
    const char* name;
    MoveResult result;
    const char* report;
  } cases[] = {
      // A write that fails part-way through the copy, and a failed read.
      {FileOp::kWrite, 2, "KOVCOPY.TMP", MoveResult::kNotPlaced,
       "\nError while moving 'file.zip' to the converted directory.\n"},
      {FileOp::kRead, 2, "file.7mf", MoveResult::kNotPlaced,
       "\nError while moving 'file.zip' to the converted directory.\n"},
      // The copy cannot even be opened.
      {FileOp::kOpen, 1, "KOVCOPY.TMP", MoveResult::kNotPlaced,
       "\nUnable to move 'file.zip' to the converted directory.\n"},
  };
  const std::string big(100000, 'b');
  for (const auto& c : cases) {
    ClearFaults();
    std::filesystem::remove(tmp_.Path("work/file.zip"));
    InjectFault(FileOp::kRename, 1, EXDEV);
    InjectFault(c.op, c.nth, ENOSPC, c.name);
    EXPECT_EQ(Move(big), c.result) << c.report;
    EXPECT_EQ(report_, c.report);
    EXPECT_TRUE(std::filesystem::is_empty(tmp_.Path("conv"))) << c.report;
    EXPECT_EQ(tmp_.Get("work/file.zip"), big) << c.report;
  }
}

TEST_F(FinishingTest, DeletePartFilesStopsAtTheFirstGap) {
  for (const char* name : {"FOO.P01", "foo.p02", "foo.p04", "foo.err", "foo.e01", "foo.e02",
                           "foo.cor", "foo.c01", "bar.p01"})
    tmp_.Put(std::string("work/") + name, "x");
  testing::internal::CaptureStdout();
  // "p" and "e" are numbered series, "err" a single file. The p series ends at the missing p03, so
  // p04 stays.
  DeletePartFiles("foo", ctx_.workDir, {"p", "err", "e"});
  std::string console = testing::internal::GetCapturedStdout();
  const std::string w = ctx_.workDir;
  // Names are printed as they were built, so FOO.P01 appears as foo.p01. Each ends in a bare CR,
  // which lets the next overwrite it on the console.
  EXPECT_EQ(console, "\nDeleting: " + w + "foo.p01\rDeleting: " + w + "foo.p02\rDeleting: " + w +
                         "foo.err\rDeleting: " + w + "foo.e01\rDeleting: " + w +
                         "foo.e02\r\n");
  for (const char* left : {"foo.p04", "foo.cor", "foo.c01", "bar.p01"})
    EXPECT_TRUE(Exists(std::string("work/") + left)) << left;
  for (const char* gone : {"FOO.P01", "foo.p02", "foo.err", "foo.e01", "foo.e02"})
    EXPECT_FALSE(Exists(std::string("work/") + gone)) << gone;

  testing::internal::CaptureStdout();
  DeletePartFiles("foo", ctx_.workDir, {"7pl", "", "cor"});  // the list ends at the empty entry
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");
  EXPECT_TRUE(Exists("work/foo.cor"));
}

// The numbered parts, all 255 of them, up to a failed delete, or with one
// kept: each deleted file's line as it is named, the rest left in place.
TEST_F(FinishingTest, DeletePartFilesOverEveryPartNumber) {
  auto name = [](int n) {
    char text[16];
    std::snprintf(text, sizeof text, "foo.p%02x", n);
    return std::string(text);
  };
  const struct {
    int present;     // parts 1 to this number
    int failing;     // the part whose delete fails, 0 for none
    const char* keep;
    int lastGone;    // the parts up to this one are deleted
  } cases[] = {
      {255, 0, "", 255}, {40, 0x1e, "", 0x1d}, {40, 1, "", 0},
      {10, 0, "FOO.P05", 10}, {16, 0, "foo.p10", 16}, {255, 255, "", 254},
  };
  int round = 0;
  for (const auto& c : cases) {
    // A directory of its own for each case.
    const std::string sub = "work/" + std::to_string(++round) + "/";
    std::filesystem::create_directory(tmp_.Path(sub));
    const std::string dir = tmp_.Path(sub);
    for (int n = 0; n <= c.present; ++n) tmp_.Put(sub + name(n), "x");
    if (c.failing) InjectFault(FileOp::kDelete, 1, EBUSY, name(c.failing));
    testing::internal::CaptureStdout();
    DeletePartFiles("foo", dir, {"p"}, NameListing(dir, "foo.*"), c.keep);
    const std::string console = testing::internal::GetCapturedStdout();
    ClearFaults();
    std::string expected = "\n";
    for (int n = 1; n <= c.lastGone; ++n) {
      const bool kept = *c.keep && DosNameEqual(name(n), c.keep);
      if (!kept) expected += "Deleting: " + dir + name(n) + "\r";
      EXPECT_EQ(Exists(sub + name(n)), kept) << name(n);
    }
    if (c.lastGone > 0) expected += "\n";
    EXPECT_EQ(console, expected) << c.present << " " << c.failing << " " << c.keep;
    EXPECT_TRUE(Exists(sub + "foo.p00"));
    for (int n = c.lastGone + 1; n <= c.present; ++n) EXPECT_TRUE(Exists(sub + name(n)));
  }
}

TEST_F(FinishingTest, CloseAndDiscardDeletesTheMetafile) {
  tmp_.Put("work/file.7mf", "partial");
  tmp_.Put("work/in", "part");
  auto in = DosFile::Open(tmp_.Path("work/in"), OpenMode::kRead, FileKind::kBinary);
  // Append mode keeps the bytes already in the metafile.
  auto out = DosFile::Open(tmp_.Path("work/file.7mf"), OpenMode::kAppend, FileKind::kBinary);
  ASSERT_TRUE(in && out);
  CloseAndDiscard(in, out, tmp_.Path("work/file.7mf"));
  EXPECT_FALSE(in || out);
  EXPECT_FALSE(Exists("work/file.7mf"));
  EXPECT_TRUE(Exists("work/in"));
  std::unique_ptr<DosFile> none;
  CloseAndDiscard(none, none, "");  // nothing open, no metafile: nothing happens
}

}  // namespace

namespace {

class FinishingNamesTest : public FinishingTest {};

TEST_F(FinishingNamesTest, NameOfTheMetafileItself) {
  tmp_.Put("work/file.7mf", "decoded");
  testing::internal::CaptureStdout();
  EXPECT_EQ(MoveToConverted("file.7mf", ctx_.workDir + "FILE.7MF", ctx_), MoveResult::kMoved);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(tmp_.Get("conv/file.7mf"), "decoded");
}

TEST_F(FinishingNamesTest, NeverReplacesTheWithheldReports) {
  tmp_.Put("work/ERRORS.BIG", "withheld reports");
  tmp_.Put("work/errors.7mf", "decoded");
  testing::internal::CaptureStdout();
  EXPECT_EQ(MoveToConverted("errors.big", ctx_.workDir + "errors.7mf", ctx_),
            MoveResult::kNotRenamed);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(report_, "\nUnable to rename .7MF file into 'errors.big'\n");
  EXPECT_EQ(tmp_.Get("work/ERRORS.BIG"), "withheld reports");
  EXPECT_EQ(tmp_.Get("work/errors.7mf"), "decoded");
}

TEST_F(FinishingNamesTest, KeptFileIsPassedOver) {
  for (const char* name : {"foo.p01", "foo.p02", "foo.p03"}) tmp_.Put(std::string("work/") + name, "x");
  testing::internal::CaptureStdout();
  // The listing is made after the files were put there, as the call requires. A kept file is not a
  // gap: p02 is passed over and the series goes on to p03.
  DeletePartFiles("foo", ctx_.workDir, {"p"}, NameListing(ctx_.workDir, "foo.*"), "FOO.P02");
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(Exists("work/foo.p01"));
  EXPECT_TRUE(Exists("work/foo.p02"));
  EXPECT_FALSE(Exists("work/foo.p03"));
}

}  // namespace

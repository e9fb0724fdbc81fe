#include "common/dos_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <fstream>
#include <thread>

#include "common/dos_time.h"
#include "common/temp_dir_for_test.h"

namespace {

class DosFileTest : public ::testing::Test {
 protected:
  // A fault that was armed but not reached would otherwise strike a later test in the same
  // process.
  void TearDown() override { ClearFaults(); }
  // Reads through Getc alone, so a small buffer forces a refill every few bytes. A failed open
  // gives a marker text, which makes the caller's comparison fail instead of using a null stream.
  std::string ReadAll(std::string_view path, FileKind kind,
                      size_t buffer = kStreamBuffer) {
    auto f = DosFile::Open(path, OpenMode::kRead, kind);
    if (!f) return "<open failed>";
    f->SetBuffer(buffer);
    std::string out;
    // c has to be an int: the byte 0xFF comes back as 255, and a char could not tell it from the
    // -1 at the end.
    for (int c; (c = f->Getc()) >= 0;) out += char(c);
    // Getc gives -1 for an error as well, so the end has to be confirmed by the indicators.
    EXPECT_TRUE(f->Eof());
    EXPECT_FALSE(f->Error());
    return out;
  }
  TempDirForTest tmp_;
};

TEST_F(DosFileTest, TextModeTranslatesLineEndsOnly) {
  // The string with a NUL needs its length given, since the constructor would otherwise stop at
  // the NUL.
  const struct {
    std::string disk;
    std::string text;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"}, {"a\rb", "a\rb"},  // a lone CR is a byte
      {"a\r", "a\r"},                              // also at the end of the file
      {"a\r\r\n", "a\r\n"},     {"x\x1Ay\r\n", "x\x1Ay\n"},  // 0x1A is no end of file
      {"lf\n", "lf\n"},         {std::string("n\0l\r\n", 5), std::string("n\0l\n", 4)},
  };
  for (const auto& c : cases) {
    tmp_.Put("t.txt", c.disk);
    EXPECT_EQ(ReadAll(tmp_.Path("t.txt"), FileKind::kText), c.text) << c.disk;
    // A CR LF pair split by the buffer edge is still one line end.
    EXPECT_EQ(ReadAll(tmp_.Path("t.txt"), FileKind::kText, 2), c.text) << c.disk;
    EXPECT_EQ(ReadAll(tmp_.Path("t.txt"), FileKind::kBinary, 3), c.disk) << c.disk;

    auto w = DosFile::Open(tmp_.Path("w.txt"), OpenMode::kWrite, FileKind::kText);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->Write(c.text));
    ASSERT_TRUE(w->Close());
    // The expected bytes come from the text and not from c.disk, because the round trip is not
    // exact: a bare "lf\n" on disk is written back as "lf\r\n". The text "a\r\n" becomes
    // "a\r\r\n", since its own CR is kept and the LF still gains one.
    std::string expected;
    for (char ch : c.text)
      expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(tmp_.Get("w.txt"), expected) << c.disk;
  }
}

// Texts of any length and any density of line feeds, written in pieces of
// any size through buffers of any size: every line feed becomes CR LF and
// nothing else changes.
TEST_F(DosFileTest, TextWritesTurnEveryLineFeedIntoCrLf) {
  // The fixed seed repeats the same sequence on each run, so a round number in a failure message
  // can be reproduced.
  std::mt19937 rng(12);
  for (int round = 0; round < 400; ++round) {
    std::string text(rng() % 700, '\0');
    // About one byte in density is a line feed: 1 makes the whole text line feeds, 90 leaves long
    // runs without one.
    const unsigned density = 1 + rng() % 90;
    for (char& c : text) c = rng() % density == 0 ? '\n' : static_cast<char>(rng());
    auto w = DosFile::Open(tmp_.Path("w.txt"), OpenMode::kWrite, FileKind::kText);
    ASSERT_TRUE(w);
    // Every third round uses a buffer of 16 to 215 bytes, so pieces of up to 300 bytes overrun it.
    // In the other rounds the text, at most 699 bytes and so 1398 on disk, fits the default buffer
    // whole.
    w->SetBuffer(round % 3 == 0 ? 16 + rng() % 200 : kStreamBuffer);
    for (size_t at = 0; at < text.size();) {
      const size_t n = std::min<size_t>(text.size() - at, 1 + rng() % 300);
      ASSERT_TRUE(w->Write(text.data() + at, n));
      at += n;
    }
    ASSERT_TRUE(w->Close());
    std::string expected;
    for (char ch : text)
      expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    ASSERT_EQ(tmp_.Get("w.txt"), expected) << round;
  }
}

TEST_F(DosFileTest, ReadInBlocksMatchesGetc) {
  // 7143 CR LF pairs and 42857 letters make 57143 bytes, more than three default buffers, so the
  // larger blocks have to cross refills.
  std::string disk;
  for (int i = 0; i < 50000; ++i)
    disk += (i % 7 == 0) ? "\r\n" : std::string(1, char('a' + i % 26));
  tmp_.Put("big", disk);
  for (FileKind kind : {FileKind::kBinary, FileKind::kText}) {
    std::string expected = ReadAll(tmp_.Path("big"), kind);
    // The sizes run from a single byte through exactly one default buffer to more than the whole
    // file, where one Read must gather several refills.
    for (size_t block : {1, 7, 4096, 16384, 100000}) {
      auto f = DosFile::Open(tmp_.Path("big"), OpenMode::kRead, kind);
      ASSERT_TRUE(f);
      std::string got;
      std::string chunk(block, '\0');
      while (size_t n = f->Read(chunk.data(), block)) got.append(chunk, 0, n);
      EXPECT_TRUE(f->Eof());
      EXPECT_EQ(got, expected) << "block " << block << " text "
                               << (kind == FileKind::kText);
    }
  }
}

TEST_F(DosFileTest, UngetcTellSeekAndUpdate) {
  tmp_.Put("f", "0123456789");
  auto f = DosFile::Open(tmp_.Path("f"), OpenMode::kUpdate, FileKind::kBinary);
  ASSERT_TRUE(f);
  f->SetBuffer(4);
  EXPECT_EQ(f->Getc(), '0');
  EXPECT_EQ(f->Getc(), '1');
  // The byte pushed back need not be the one read. It stands in for '1' in the stream only; the
  // file still holds '1' at the end of the test.
  f->Ungetc('X');
  EXPECT_EQ(f->Tell(), 1);
  EXPECT_EQ(f->Getc(), 'X');
  for (int i = 2; i < 4; ++i) EXPECT_EQ(f->Getc(), '0' + i);
  f->Ungetc('3');  // right after a refill boundary
  EXPECT_EQ(f->Getc(), '3');
  EXPECT_EQ(f->Tell(), 4);
  EXPECT_TRUE(f->Write("ab"));  // writes where reading stopped
  EXPECT_EQ(f->Tell(), 6);
  // A read straight after a write, with no Seek between, which stdio would not allow. The stream
  // has to leave write mode and go on at offset 6, behind "ab".
  EXPECT_EQ(f->Getc(), '6');
  ASSERT_TRUE(f->Seek(-1, SEEK_END));
  EXPECT_EQ(f->Getc(), '9');
  EXPECT_EQ(f->Getc(), -1);
  EXPECT_TRUE(f->Eof());
  ASSERT_TRUE(f->Seek(2, SEEK_SET));
  EXPECT_FALSE(f->Eof());
  EXPECT_EQ(f->Getc(), '2');
  // SEEK_CUR counts from the position the caller sees, 3 after reading '2', not from where the
  // kernel stands after filling the buffer. It lands on 4, where 'a' was written.
  ASSERT_TRUE(f->Seek(1, SEEK_CUR));
  EXPECT_EQ(f->Getc(), 'a');
  EXPECT_EQ(f->Length(), 10);
  ASSERT_TRUE(f->Truncate(5));
  EXPECT_EQ(f->Length(), 5);
  ASSERT_TRUE(f->Close());
  EXPECT_EQ(tmp_.Get("f"), "0123a");
}

// A plain file read to its end takes no last read from disk, but a read
// after ClearError or a Seek asks the disk again and finds what was added.
TEST_F(DosFileTest, PlainFileEndsAtTheShortReadUntilAskedAgain) {
  tmp_.Put("grow", "abc");
  for (FileKind kind : {FileKind::kBinary, FileKind::kText}) {
    auto f = DosFile::Open(tmp_.Path("grow"), OpenMode::kRead, kind);
    ASSERT_TRUE(f);
    char buf[16];
    // Asking for 16 bytes and getting 3 is the short read that marks the end.
    EXPECT_EQ(f->Read(buf, sizeof buf), 3u);
    EXPECT_TRUE(f->Eof());
    EXPECT_EQ(f->Getc(), -1);
    {
      std::ofstream more(tmp_.Path("grow"), std::ios::binary | std::ios::app);
      more << "de";
    }
    EXPECT_EQ(f->Getc(), -1);  // the end stands until asked again
    // This drops the remembered end as well as the indicators. The kernel's position is still 3,
    // so the next read from disk begins with the added 'd'.
    f->ClearError();
    EXPECT_EQ(f->Getc(), 'd');
    EXPECT_EQ(f->Getc(), 'e');
    EXPECT_EQ(f->Getc(), -1);
    ASSERT_TRUE(f->Seek(1, SEEK_SET));
    EXPECT_EQ(f->Read(buf, sizeof buf), 4u);
    EXPECT_EQ(std::string(buf, 4), "bcde");
    ASSERT_TRUE(f->Close());
    // Back to three bytes for the second pass, which reads in text mode.
    tmp_.Put("grow", "abc");
  }
}

// A pipe gives what has been written so far: a short read is no end there.
TEST_F(DosFileTest, PipeIsReadPastAShortRead) {
  ASSERT_EQ(mkfifo(tmp_.Path("fifo").c_str(), 0600), 0);
  // Opening a FIFO blocks until the other side opens it too, so the writer needs a thread of its
  // own.
  std::thread writer([&] {
    int fd = open(tmp_.Path("fifo").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "first ", 6), 6);
    // The pause gives the reader time to receive "first " alone, a short read against the 64 bytes
    // asked for. Read must then ask again until the writer closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(write(fd, "second", 6), 6);
    close(fd);
  });
  auto f = DosFile::Open(tmp_.Path("fifo"), OpenMode::kRead, FileKind::kBinary);
  ASSERT_TRUE(f);
  char buf[64];
  size_t n = f->Read(buf, sizeof buf);
  writer.join();
  EXPECT_EQ(std::string(buf, n), "first second");
  EXPECT_TRUE(f->Eof());
  EXPECT_TRUE(f->Close());
}

TEST_F(DosFileTest, ModesCreateEmptyAndAppend) {
  EXPECT_FALSE(DosFile::Open(tmp_.Path("none"), OpenMode::kRead, FileKind::kText));
  EXPECT_EQ(DosErrno(), ENOENT);
  EXPECT_FALSE(DosFile::Open(tmp_.Path("none"), OpenMode::kUpdate, FileKind::kText));
  EXPECT_FALSE(DosFile::Open(tmp_.dir(), OpenMode::kRead, FileKind::kText));
  // The kernel lets a directory be opened read-only, so the refusal has to come from a check in
  // the layer.
  EXPECT_EQ(DosErrno(), EISDIR);

  auto a = DosFile::Open(tmp_.Path("log"), OpenMode::kAppend, FileKind::kText);
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->Printf("line %d\n", 1));
  ASSERT_TRUE(a->Close());
  a = DosFile::Open(tmp_.Path("LOG"), OpenMode::kAppend, FileKind::kText);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Tell(), 8);
  ASSERT_TRUE(a->Printf("line %d %s\n", 2, std::string(600, 'x').c_str()));
  ASSERT_TRUE(a->Close());
  EXPECT_EQ(tmp_.Get("log"), "line 1\r\nline 2 " + std::string(600, 'x') + "\r\n");
  // Asked of the file system directly, since the layer would find log under this name.
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path("LOG")));

  auto w = DosFile::Open(tmp_.Path("Log"), OpenMode::kWrite, FileKind::kBinary);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->Close());
  EXPECT_EQ(tmp_.Get("log"), "");

  // Exclusive creation alone would succeed here, as no entry is spelled LOG. The name must be
  // resolved to log first for the call to fail.
  EXPECT_FALSE(DosFile::CreateNew(tmp_.Path("LOG"), FileKind::kBinary));
  EXPECT_EQ(DosErrno(), EEXIST);
  auto n = DosFile::CreateNew(tmp_.Path("New.Txt"), FileKind::kText);
  ASSERT_TRUE(n);
  ASSERT_TRUE(n->Write("x\n"));
  ASSERT_TRUE(n->Close());
  EXPECT_EQ(tmp_.Get("New.Txt"), "x\r\n");
}

// The end of the file, however far the kernel's position is, and the bytes
// that reached the disk, line ends as written there.
TEST_F(DosFileTest, AppendingStreamTellsTheEndAndCountsItsBytes) {
  tmp_.Put("log", "earlier\r\n");
  auto a = DosFile::Open(tmp_.Path("log"), OpenMode::kAppend, FileKind::kText);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Tell(), 9);
  ASSERT_TRUE(a->Write("one\n"));
  // The 9 bytes on disk plus "one" with its CR LF, which makes 5 more.
  EXPECT_EQ(a->Tell(), 14);  // the pending bytes counted
  EXPECT_EQ(a->BytesWritten(), 0);
  ASSERT_TRUE(a->Flush());
  EXPECT_EQ(a->BytesWritten(), 5);
  {
    std::ofstream more(tmp_.Path("log"), std::ios::binary | std::ios::app);
    more << "host\r\n";
  }
  // 9 + 5 + 6: the end is taken from the disk again, so the line another writer added counts,
  // though BytesWritten leaves it out.
  EXPECT_EQ(a->Tell(), 20);
  ASSERT_TRUE(a->Write("two\n"));
  ASSERT_TRUE(a->Close());
  EXPECT_EQ(a->BytesWritten(), 10);
  EXPECT_EQ(tmp_.Get("log"), "earlier\r\none\r\nhost\r\ntwo\r\n");
}

TEST_F(DosFileTest, LargeWriteGoesStraightThroughAsOneCall) {
  std::string block(100000, 'z');
  auto f = DosFile::Open(tmp_.Path("out"), OpenMode::kWrite, FileKind::kBinary);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->Write("head"));
  // Armed while "head" is still pending, so its flush is the first write counted and the block the
  // second. Were the block cut into buffer-sized pieces, the third write would fall inside it and
  // fail the next line.
  InjectFault(FileOp::kWrite, 3, ENOSPC);
  ASSERT_TRUE(f->Write(block));  // the pending head, then the block itself
  EXPECT_EQ(f->Tell(), 100004);
  // Succeeds because the byte only enters the buffer; the error shows at Close.
  ASSERT_TRUE(f->Putc('!'));
  EXPECT_FALSE(f->Close());  // the third write, the final flush, fails
  EXPECT_EQ(DosErrno(), ENOSPC);
  EXPECT_EQ(tmp_.Get("out"), "head" + block);
}

TEST_F(DosFileTest, CaseInsensitiveLookup) {
  std::filesystem::create_directories(tmp_.Path("Work/Sub"));
  tmp_.Put("Work/Sub/Part.P01", "one");
  EXPECT_EQ(HostPath(tmp_.dir() + "/WORK\\sub/part.p01"), tmp_.Path("Work/Sub/Part.P01"));
  EXPECT_EQ(ReadAll(tmp_.dir() + "\\work\\SUB\\PART.P01", FileKind::kBinary), "one");
  EXPECT_TRUE(DosIsDirectory(tmp_.dir() + "/WORK/"));
  EXPECT_FALSE(DosIsDirectory(tmp_.dir() + "/work/sub/part.p01"));
  // A new file under an existing directory of another case keeps its own case.
  EXPECT_EQ(HostPath(tmp_.dir() + "/work/NEW.TXT"), tmp_.Path("Work/NEW.TXT"));
  // After the first missing component there is nothing to match against, so the rest stays as
  // written.
  EXPECT_EQ(HostPath(tmp_.dir() + "/nodir/X/y"), tmp_.Path("nodir/X/y"));

  // An exact match wins, else the first in byte order.
  tmp_.Put("abc", "lower");
  tmp_.Put("ABC", "upper");
  tmp_.Put("Abc", "mixed");
  EXPECT_EQ(HostPath(tmp_.dir() + "/abc"), tmp_.Path("abc"));
  // No entry is spelled aBC. Capitals sort before small letters in bytes, so ABC comes before Abc
  // and abc.
  EXPECT_EQ(HostPath(tmp_.dir() + "/aBC"), tmp_.Path("ABC"));

  // A drive letter is dropped, the rest taken from the root.
  EXPECT_EQ(HostPath("C:" + tmp_.dir() + "/abc"), tmp_.Path("abc"));
  EXPECT_EQ(HostPath("C:\\"), "/");
  EXPECT_EQ(HostPath("rel\\x"), "rel/x");
  EXPECT_EQ(HostPath("C:"), ".");
}

TEST_F(DosFileTest, RenameDeleteAndReplaceKeepOneName) {
  tmp_.Put("MAIL.IN", "old");
  tmp_.Put("mail.000", "new");
  // Both names are resolved: the source finds mail.000, and the target finds MAIL.IN, which is
  // replaced and keeps its spelling.
  ASSERT_TRUE(DosRename(tmp_.Path("MAIL.000"), tmp_.Path("mail.in")));
  EXPECT_EQ(tmp_.Get("MAIL.IN"), "new");
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path("mail.in")));
  EXPECT_FALSE(DosRename(tmp_.Path("gone"), tmp_.Path("x")));
  EXPECT_EQ(DosErrno(), ENOENT);
  EXPECT_TRUE(DosExists(tmp_.Path("Mail.In")));
  EXPECT_EQ(DosFileLength(tmp_.Path("mail.in")), 3);
  EXPECT_TRUE(DosDelete(tmp_.Path("mail.IN")));
  EXPECT_FALSE(DosExists(tmp_.Path("MAIL.IN")));
  EXPECT_FALSE(DosDelete(tmp_.Path("MAIL.IN")));
  EXPECT_FALSE(DosFileLength(tmp_.Path("MAIL.IN")));
}

TEST_F(DosFileTest, MakeDirectoryOneLevel) {
  EXPECT_TRUE(DosMakeDirectory(tmp_.Path("Conv")));
  EXPECT_FALSE(DosMakeDirectory(tmp_.Path("CONV")));  // exists in another case
  EXPECT_EQ(DosErrno(), EEXIST);
  EXPECT_FALSE(DosMakeDirectory(tmp_.Path("a/b")));  // the parent is missing
  EXPECT_EQ(DosErrno(), ENOENT);
  tmp_.Put("plain", "");
  EXPECT_FALSE(DosMakeDirectory(tmp_.Path("PLAIN")));
}

TEST_F(DosFileTest, TimeStamps) {
  tmp_.Put("f", "x");
  uint32_t stamp = 0x2CCF6B2Eu;  // 15 June 2002, 13:25:28
  ASSERT_TRUE(DosSetTimeStamp(tmp_.Path("F"), stamp));
  EXPECT_EQ(DosModTime(tmp_.Path("f")), UnpackDosTime(stamp));
  auto f = DosFile::Open(tmp_.Path("F"), OpenMode::kRead, FileKind::kBinary);
  ASSERT_TRUE(f);
  EXPECT_EQ(DosGetTimeStamp(*f), stamp);
  EXPECT_FALSE(DosSetTimeStamp(tmp_.Path("missing"), stamp));
  // A stream's pending writes change the file before its stamp is taken.
  auto out = DosFile::Open(tmp_.Path("f"), OpenMode::kAppend, FileKind::kBinary);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->Write("y"));
  std::optional<uint32_t> now = DosGetTimeStamp(*out);
  ASSERT_TRUE(now);
  EXPECT_GT(*now, stamp);
  out->Close();
}

TEST_F(DosFileTest, FindFilesPlainFilesOnly) {
  tmp_.Put("B.P02", "");
  tmp_.Put("a.p01", "");
  tmp_.Put("ro.txt", "");
  chmod(tmp_.Path("ro.txt").c_str(), 0444);
  tmp_.Put(".hidden", "");
  std::filesystem::create_directory(tmp_.Path("sub.p03"));
  auto all = DosFindFiles(tmp_.dir(), "*.*");
  ASSERT_TRUE(all);
  // Byte order puts 'B' (66) before 'a' (97). The directory sub.p03 fits the pattern but is no
  // plain file.
  EXPECT_EQ(*all, (std::vector<std::string>{"B.P02", "a.p01", "ro.txt"}));
  auto parts = DosFindFiles(tmp_.dir() + "/", "?.P0?");
  ASSERT_TRUE(parts);
  EXPECT_EQ(*parts, (std::vector<std::string>{"B.P02", "a.p01"}));
  EXPECT_FALSE(DosFindFiles(tmp_.Path("nodir"), "*.*"));
}

// An append, and an open told to refuse links, never go through a symbolic
// link in the last component, whatever case it is named in; links among the
// directories are followed. Each link refused is noted once.
TEST_F(DosFileTest, LinksInTheLastComponentAreRefused) {
  namespace fs = std::filesystem;
  tmp_.Put("target", "kept");
  fs::create_directory(tmp_.Path("real"));
  fs::create_symlink(tmp_.Path("target"), tmp_.Path("Link.In"));
  fs::create_symlink(tmp_.Path("gone"), tmp_.Path("dangling"));
  fs::create_directory_symlink(tmp_.Path("real"), tmp_.Path("linkdir"));
  const size_t before = DosRefusedLinks().size();
  for (const char* name : {"Link.In", "LINK.IN", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(DosFile::Open(tmp_.Path(name), OpenMode::kAppend, FileKind::kBinary));
    EXPECT_EQ(DosErrno(), ELOOP);
    EXPECT_FALSE(DosFile::Open(tmp_.Path(name), OpenMode::kUpdate, FileKind::kBinary,
                               Links::kRefuse));
    EXPECT_EQ(DosErrno(), ELOOP);
  }
  EXPECT_EQ(tmp_.Get("target"), "kept");
  EXPECT_FALSE(fs::exists(tmp_.Path("gone")));
  EXPECT_EQ(DosRefusedLinks().size(), before + 2);
  EXPECT_EQ(DosRefusedLinks().back(), tmp_.Path("dangling"));
  // Followed where that is asked for, and in the directories of a path.
  auto read = DosFile::Open(tmp_.Path("Link.In"), OpenMode::kRead, FileKind::kBinary);
  ASSERT_TRUE(read);
  read->Close();
  auto a = DosFile::Open(tmp_.Path("linkdir/mail.in"), OpenMode::kAppend, FileKind::kBinary);
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->Write("x"));
  ASSERT_TRUE(a->Close());
  EXPECT_EQ(tmp_.Get("real/mail.in"), "x");
  EXPECT_EQ(DosRefusedLinks().size(), before + 2);
}

TEST_F(DosFileTest, EntryOfANameItself) {
  namespace fs = std::filesystem;
  tmp_.Put("plain", "");
  fs::create_directory(tmp_.Path("dir"));
  fs::create_symlink(tmp_.Path("plain"), tmp_.Path("link"));
  fs::create_symlink(tmp_.Path("gone"), tmp_.Path("dangling"));
  const struct {
    const char* name;
    DosEntry entry;
  } cases[] = {
      {"plain", DosEntry::kPlainFile}, {"PLAIN", DosEntry::kPlainFile},
      {"dir", DosEntry::kOther},       {"link", DosEntry::kOther},
      {"dangling", DosEntry::kOther},  {"none", DosEntry::kNone},
      {"none/deeper", DosEntry::kNone}, {"plain/deeper", DosEntry::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosEntryOf(tmp_.Path(c.name)), c.entry) << c.name;
  }
  InjectFault(FileOp::kExists, 1, EIO);
  EXPECT_EQ(DosEntryOf(tmp_.Path("plain")), std::nullopt);
}

TEST_F(DosFileTest, TempFileIsAnonymous) {
  auto t = DosFile::Temp();
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->Write("abc\n"));
  ASSERT_TRUE(t->Seek(0, SEEK_SET));
  // Zeroed so that the four bytes read end in a NUL for the string comparison.
  char buf[8] = {};
  EXPECT_EQ(t->Read(buf, sizeof buf), 4u);
  EXPECT_STREQ(buf, "abc\n");  // binary: no translation
  EXPECT_TRUE(t->Close());
}

TEST_F(DosFileTest, LockIsExclusiveBetweenOpens) {
  tmp_.Put("cfg", "");
  auto a = DosFile::Open(tmp_.Path("cfg"), OpenMode::kRead, FileKind::kText);
  ASSERT_TRUE(a && a->Lock());
  // A flock lock belongs to the open file and not to the process, so a second open conflicts even
  // here. LOCK_NB makes the conflict an error instead of a wait.
  int other = open(tmp_.Path("cfg").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_SH | LOCK_NB), 0);  // not even a shared lock
  EXPECT_TRUE(a->Close());
  EXPECT_EQ(flock(other, LOCK_SH | LOCK_NB), 0);
  // Gives up the shared lock just taken, on which the Lock below would wait forever.
  close(other);
  auto b = DosFile::Open(tmp_.Path("cfg"), OpenMode::kRead, FileKind::kText);
  ASSERT_TRUE(b && b->Lock());  // released by the close, so no wait
}

// The fault seam: the n-th call of an operation fails with the chosen error.
TEST_F(DosFileTest, FaultSeamCountsCallsPerOperation) {
  tmp_.Put("a.txt", "data");
  InjectFault(FileOp::kExists, 2, EACCES);
  EXPECT_TRUE(DosExists(tmp_.Path("a.txt")));
  EXPECT_FALSE(DosExists(tmp_.Path("a.txt")));
  EXPECT_EQ(DosErrno(), EACCES);
  EXPECT_TRUE(DosExists(tmp_.Path("a.txt")));  // once only

  InjectFault(FileOp::kRename, 1, EXDEV, "B.TXT");
  EXPECT_TRUE(DosRename(tmp_.Path("a.txt"), tmp_.Path("c.txt")));  // not counted
  EXPECT_FALSE(DosRename(tmp_.Path("c.txt"), tmp_.Path("b.txt")));
  // The fault was used up by the call before, which left c.txt in place.
  EXPECT_TRUE(DosRename(tmp_.Path("c.txt"), tmp_.Path("b.txt")));
  // This time the filter matches the old name of the rename.
  InjectFault(FileOp::kRename, 1, EXDEV, "b.txt");
  EXPECT_FALSE(DosRename(tmp_.Path("b.txt"), tmp_.Path("d.txt")));
  EXPECT_EQ(DosErrno(), EXDEV);

  InjectFault(FileOp::kRead, 1, EIO);
  auto f = DosFile::Open(tmp_.Path("b.txt"), OpenMode::kRead, FileKind::kText);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Getc(), -1);
  EXPECT_TRUE(f->Error());
  EXPECT_FALSE(f->Eof());

  InjectFault(FileOp::kOpen, 1, EMFILE);
  EXPECT_FALSE(DosFile::Open(tmp_.Path("b.txt"), OpenMode::kRead, FileKind::kText));
  EXPECT_EQ(DosErrno(), EMFILE);

  // Small writes share one flush, and the flush is the one call that fails.
  InjectFault(FileOp::kWrite, 1, ENOSPC);
  auto w = DosFile::Open(tmp_.Path("w.txt"), OpenMode::kWrite, FileKind::kText);
  ASSERT_TRUE(w);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(w->Write("line\n"));
  EXPECT_FALSE(w->Flush());
  EXPECT_TRUE(w->Error());
  // The failed flush dropped the ten pending lines, so the file ends up with this one alone.
  // Writing goes on after an error, but the indicator still makes Close report failure.
  EXPECT_TRUE(w->Write("more\n"));
  EXPECT_FALSE(w->Close());  // the error indicator stays
  EXPECT_EQ(tmp_.Get("w.txt"), "more\r\n");

  ClearFaults();
  InjectFault(FileOp::kMakeDir, 1, EACCES);
  // Disarms the fault before any call reaches it, so the directory is made.
  ClearFaults();
  EXPECT_TRUE(DosMakeDirectory(tmp_.Path("d")));
}

// A directory held open opens and deletes its files as the path form does:
// one call of the same FileOp on the same path for the fault seam, the same
// errors, and the layer's listing of the directory kept right.
TEST_F(DosFileTest, DirectoryHandleActsAsThePathForm) {
  std::filesystem::create_directories(tmp_.Path("Work/Sub"));
  tmp_.Put("Work/PART.P01", "one");
  tmp_.Put("Work/ABC", "upper");
  tmp_.Put("Work/abc", "lower");
  const std::string dir = tmp_.dir() + "/WORK/";  // the directory in another case
  DosDirectory work(dir);
  EXPECT_EQ(work.PathOf("PART.P01"), dir + "PART.P01");

  long before = FileLayerCalls();
  auto f = work.Open("PART.P01", OpenMode::kReadListed, FileKind::kBinary);
  ASSERT_TRUE(f);
  EXPECT_EQ(FileLayerCalls(), before + 1);
  EXPECT_EQ(f->path(), dir + "PART.P01");
  char got[8] = {};
  EXPECT_EQ(f->Read(got, sizeof got), 3u);
  EXPECT_EQ(std::string(got), "one");
  f->Close();
  EXPECT_FALSE(work.Open("Sub", OpenMode::kRead, FileKind::kBinary));
  EXPECT_EQ(DosErrno(), EISDIR);
  before = FileLayerCalls();
  EXPECT_FALSE(work.Open("gone", OpenMode::kRead, FileKind::kBinary));
  EXPECT_EQ(DosErrno(), ENOENT);
  EXPECT_EQ(FileLayerCalls(), before + 1);

  // Faults are counted and filtered on dir + name.
  InjectFault(FileOp::kOpen, 2, EMFILE, "part.p01");
  EXPECT_TRUE(work.Open("ABC", OpenMode::kRead, FileKind::kBinary));  // not counted
  EXPECT_TRUE(work.Open("PART.P01", OpenMode::kRead, FileKind::kBinary));
  EXPECT_FALSE(work.Open("PART.P01", OpenMode::kRead, FileKind::kBinary));
  EXPECT_EQ(DosErrno(), EMFILE);
  EXPECT_TRUE(work.Open("PART.P01", OpenMode::kRead, FileKind::kBinary));
  InjectFault(FileOp::kDelete, 1, EACCES, "PART.p01");
  EXPECT_FALSE(work.Delete("PART.P01"));
  EXPECT_EQ(DosErrno(), EACCES);
  EXPECT_TRUE(std::filesystem::exists(tmp_.Path("Work/PART.P01")));

  // Deletes are booked in the layer's listing: the next lookups see them
  // without reading the directory again.
  EXPECT_EQ(HostPath(dir + "aBc"), tmp_.Path("Work/ABC"));
  DosTraceListings(true);
  testing::internal::CaptureStderr();
  before = FileLayerCalls();
  EXPECT_TRUE(work.Delete("ABC"));
  EXPECT_EQ(FileLayerCalls(), before + 1);
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path("Work/ABC")));
  EXPECT_EQ(HostPath(dir + "aBc"), tmp_.Path("Work/abc"));
  EXPECT_TRUE(work.Delete("PART.P01"));
  EXPECT_FALSE(DosExists(dir + "part.p01"));
  auto found = DosFindFiles(dir, "*.*");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::vector<std::string>{"abc"});
  EXPECT_FALSE(work.Delete("PART.P01"));
  EXPECT_EQ(DosErrno(), ENOENT);
  DosTraceListings(false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // A file made again after its delete is found again.
  auto again = DosFile::Open(dir + "Part.P01", OpenMode::kWrite, FileKind::kBinary);
  ASSERT_TRUE(again && again->Close());
  EXPECT_EQ(HostPath(dir + "PART.P01"), tmp_.Path("Work/Part.P01"));
  EXPECT_TRUE(DosFindFiles(dir, "PART.*").value_or(std::vector<std::string>{}) ==
              std::vector<std::string>{"Part.P01"});
}

// A directory that cannot be held open when the handle is made (here: not
// there yet) leaves every operation to the path form.
TEST_F(DosFileTest, DirectoryNotHeldLeavesThePathForm) {
  DosDirectory later(tmp_.dir() + "/later/");
  EXPECT_FALSE(later.Open("f", OpenMode::kRead, FileKind::kBinary));
  EXPECT_EQ(DosErrno(), ENOENT);
  std::filesystem::create_directory(tmp_.Path("Later"));
  tmp_.Put("Later/F", "x");
  auto f = later.Open("f", OpenMode::kRead, FileKind::kBinary);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Getc(), 'x');
  EXPECT_TRUE(later.Delete("f"));
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path("Later/F")));
}

// Bytes made in the room after the pending writes land on disk exactly as
// the same bytes written with Write, the flushes (and a fault in one) at the
// same places.
TEST_F(DosFileTest, WritingInPlaceWritesWhatWriteWrites) {
  for (int fault : {0, 1, 3}) {
    std::mt19937 rng(fault + 5);
    auto a = DosFile::Open(tmp_.Path("a.bin"), OpenMode::kWrite, FileKind::kBinary);
    auto b = DosFile::Open(tmp_.Path("b.bin"), OpenMode::kWrite, FileKind::kBinary);
    ASSERT_TRUE(a && b);
    a->SetBuffer(100);
    b->SetBuffer(100);
    EXPECT_EQ(a->WriteRoom(1), nullptr);  // not writing yet
    int inPlace = 0;
    for (int i = 0; i < 300; ++i) {
      const size_t room = rng() % 70, n = room == 0 ? 0 : rng() % (room + 1);
      std::string bytes(room, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      if (fault != 0) InjectFault(FileOp::kWrite, fault, ENOSPC, "a.bin");
      const bool wroteA = [&] {
        if (unsigned char* at = a->WriteRoom(room)) {
          std::memcpy(at, bytes.data(), room);
          a->Wrote(n);
          ++inPlace;
          return true;
        }
        return a->Write(bytes.data(), n);
      }();
      if (fault != 0) InjectFault(FileOp::kWrite, fault, ENOSPC, "b.bin");
      ASSERT_EQ(wroteA, b->Write(bytes.data(), n)) << fault << " " << i;
      ClearFaults();
    }
    EXPECT_GT(inPlace, 100);
    EXPECT_EQ(a->Tell(), b->Tell());
    EXPECT_EQ(a->Close(), b->Close());
    EXPECT_EQ(a->BytesWritten(), b->BytesWritten());
    EXPECT_EQ(tmp_.Get("a.bin"), tmp_.Get("b.bin")) << fault;
  }
  auto text = DosFile::Open(tmp_.Path("t.txt"), OpenMode::kWrite, FileKind::kText);
  ASSERT_TRUE(text && text->Write("x"));
  EXPECT_EQ(text->WriteRoom(1), nullptr);  // a text stream turns LF into CR LF
}

}  // namespace

// Progress rows against the formatted row, whatever changes from row to row
// and however standard output is buffered.
#include "codec/progress.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/temp_dir_for_test.h"

namespace {

struct RowArgs {
  std::string name;
  int part, count;
  long missing, rebuilt;
  std::string status;
};

std::string Formatted(const RowArgs& r) {
  std::vector<char> row(r.name.size() + r.status.size() + 128);
  std::snprintf(row.data(), row.size(), "%-12s %3d %3d %6ld  %6ld   %-30s\r",
                r.name.c_str(), r.part, r.count, r.missing, r.rebuilt, r.status.c_str());
  return row.data();
}

// A run of rows as a decode makes them, counting on by one, with now and
// then a jump, a new part, a name of the same length, a counter that gains
// a column or turns negative, and names and statuses too long for their
// columns or for a row kept in place.
std::vector<RowArgs> Rows(unsigned seed, int count) {
  std::mt19937 rng(seed);
  const std::string statuses[] = {"decoding...",
                                  "### rebuilding a line ###",
                                  "done...",
                                  "encoding...",
                                  "",
                                  std::string(30, 's'),
                                  std::string(31, 't'),
                                  std::string(200, 'u')};
  const std::string names[] = {"foo.p01",
                               "foo.p02",
                               "bar.p01",
                               "a.7pl",
                               "",
                               "longername12.p0a",
                               std::string(90, 'n'),
                               std::string(600, 'm')};
  RowArgs r{"foo.p01", 1, 3, 0, 0, "decoding..."};
  std::vector<RowArgs> rows;
  for (int n = 0; n < count; ++n) {
    switch (rng() % 16) {
      case 0:
        r.name = names[rng() % std::size(names)];
        break;
      case 1:
        r.part = static_cast<int>(rng() % 1100) - 50;
        break;
      case 2:
        r.count = static_cast<int>(rng() % 300);
        break;
      case 3:
        r.missing = static_cast<long>(rng() % 2000000) - 100000;
        break;
      case 4:
        r.rebuilt = rng() % 2 ? 999990 + static_cast<long>(rng() % 20)
                              : static_cast<long>(rng() % 100000);
        break;
      case 5:
        r.status = statuses[rng() % std::size(statuses)];
        break;
      case 6:
      case 7:
        ++r.missing;
        break;
      default:
        ++r.rebuilt;
        r.status =
            r.status == "decoding..." ? "### rebuilding a line ###" : "decoding...";
    }
    rows.push_back(r);
  }
  return rows;
}

TEST(ProgressRowTest, RowsAreTheFormattedRows) {
  const std::vector<RowArgs> rows = Rows(1, 20000);
  std::string expected;
  for (const RowArgs& r : rows) expected += Formatted(r);
  testing::internal::CaptureStdout();
  for (const RowArgs& r : rows)
    PutProgressRow(r.name, r.part, r.count, r.missing, r.rebuilt, r.status);
  const std::string got = testing::internal::GetCapturedStdout();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0, at = 0; i < rows.size(); ++i) {
    const std::string want = Formatted(rows[i]);
    ASSERT_EQ(got.substr(at, want.size()), want) << "row " << i;
    at += want.size();
  }
}

// The whole text of the row, NUL bytes of the name and status included.
TEST(ProgressRowTest, NulBytesAreWritten) {
  const std::string name("a\0b.p01", 7), status("de\0ing", 6);
  testing::internal::CaptureStdout();
  PutProgressRow(name, 1, 2, 3, 4, status);
  PutProgressRow(name, 1, 2, 3, 5, status);
  const std::string got = testing::internal::GetCapturedStdout();
  const std::string row = name + "     " + "   1   2      3       4   " + status +
                          std::string(24, ' ') + "\r";
  std::string next = row;
  next[row.find('4')] = '5';
  EXPECT_EQ(got, row + next);
}

// Rows and other output of the stream in the order written, with the
// stream fully buffered (with more and with less room than a row needs),
// line buffered or unbuffered; nothing is written past the stream's buffer.
TEST(ProgressRowTest, SameTextWhateverTheBuffering) {
  const std::vector<RowArgs> rows = Rows(2, 3000);
  std::string expected;
  for (size_t i = 0; i < rows.size(); ++i) {
    expected += Formatted(rows[i]);
    if (i % 97 == 0) expected += "\nline " + std::to_string(i) + "\n";
    if (i % 131 == 0) expected += "text";
  }
  const struct {
    int mode;
    size_t size;
  } buffers[] = {{_IOFBF, 65536}, {_IOFBF, 100},  {_IOFBF, 81}, {_IOFBF, 79},
                 {_IOFBF, 1},     {_IOLBF, 4096}, {_IONBF, 0}};
  TempDirForTest tmp;
  for (const auto& b : buffers) {
    const std::string path = tmp.Path("out.txt");
    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The buffer, then guard bytes that must stay as they are.
      constexpr size_t kGuard = 4096;
      static char buffer[65536 + kGuard];
      std::memset(buffer + b.size, 0x5A, kGuard);
      if (std::freopen(path.c_str(), "w", stdout) == nullptr) _exit(2);
      std::setvbuf(stdout, b.mode == _IONBF ? nullptr : buffer, b.mode, b.size);
      for (size_t i = 0; i < rows.size(); ++i) {
        const RowArgs& r = rows[i];
        PutProgressRow(r.name, r.part, r.count, r.missing, r.rebuilt, r.status);
        if (i % 97 == 0) std::printf("\nline %zu\n", i);
        if (i % 131 == 0) PutConsole("text");
      }
      std::fflush(stdout);
      for (size_t i = 0; i < kGuard; ++i) {
        if (buffer[b.size + i] != 0x5A) _exit(3);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << b.mode << " " << b.size;
    EXPECT_TRUE(tmp.Get("out.txt") == expected)
        << "mode " << b.mode << " size " << b.size;
  }
}

}  // namespace

// The housekeeping modes: KOVRANCLOCK moves the mail queue up once the host
// has taken the import file, DELETIME removes old files of the working
// directory and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/station.h"

namespace {

// Ages are passed to SetAge in seconds, so the tests build them as whole days plus or minus a
// little, to land just on either side of a limit.
constexpr long kDay = 86400;

// The console line of one deletion.
std::string Deleting(const char* name, const char* outcome) {
  char line[64];
  // The name is right-aligned in 15 columns and cut at 15: "old.p01" gets eight blanks in front,
  // "averylongname.7mf" shows as "averylongname.7". With "Failed." the line takes 35 bytes with
  // its final zero, so it fits.
  std::snprintf(line, sizeof line, "\nDeleting %15.15s  %s", name, outcome);
  return line;
}

TEST(PromoteMailFile, LowestNumberedFileTakesTheNameOfTheImportFile) {
  Station st;
  // The two names differ in case as well as number, so both spellings must count as part of the
  // queue.
  st.WriteFile("mail/MAIL.002", "second\r\n");
  st.WriteFile("mail/mail.005", "fifth\r\n");

  RunResult r = st.Run({"KOVRANCLOCK"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBanner);
  EXPECT_EQ(st.List("mail"), (std::vector<std::string>{"MAIL.IN", "mail.005"}));
  EXPECT_EQ(st.ReadFile("mail/MAIL.IN"), "second\r\n");

  // The host has not taken the import file yet: nothing moves.
  r = st.Run({"KOVRANCLOCK"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBanner);
  EXPECT_EQ(st.List("mail"), (std::vector<std::string>{"MAIL.IN", "mail.005"}));

  // Stands for the host taking the file. Only now may the next number move up, and it gets the
  // configured name MAIL.IN although it was queued in lower case.
  st.Remove("mail/MAIL.IN");
  r = st.Run({"KOVRANCLOCK"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(st.List("mail"), (std::vector<std::string>{"MAIL.IN"}));
  EXPECT_EQ(st.ReadFile("mail/MAIL.IN"), "fifth\r\n");

  st.Remove("mail/MAIL.IN");
  // An empty queue is no error: the run ends with status 0 and prints the banner alone.
  r = st.Run({"KOVRANCLOCK"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBanner);
  EXPECT_EQ(st.List("mail"), std::vector<std::string>());
}

// The threshold of the configuration plays no part, and MAIL.000 and
// MAIL.200 are the ends of the queue.
TEST(PromoteMailFile, WholeQueueWhateverTheThreshold) {
  std::vector<std::string> config = Station::DefaultConfig();
  // Entry 6 holds the roll-over threshold, here 20 kB. The files below are a few bytes long, so a
  // promotion that waited for a full file would move nothing.
  config[6] = "20 -1 0";
  Station st(config);
  // Written before MAIL.000, so the order of creation cannot be what puts MAIL.000 first.
  st.WriteFile("mail/MAIL.200", "last\r\n");
  st.WriteFile("mail/MAIL.000", "first\r\n");
  st.WriteFile("mail/MAIL.201", "not of the queue\r\n");
  EXPECT_EQ(st.Run({"KOVRANCLOCK"}).status, 0);
  EXPECT_EQ(st.ReadFile("mail/MAIL.IN"), "first\r\n");
  st.Remove("mail/MAIL.IN");
  EXPECT_EQ(st.Run({"KOVRANCLOCK"}).status, 0);
  EXPECT_EQ(st.ReadFile("mail/MAIL.IN"), "last\r\n");
  EXPECT_EQ(st.List("mail"), (std::vector<std::string>{"MAIL.201", "MAIL.IN"}));
}

// The rename happens under the lock of the mail files, which a host that
// reads the queue honours; without the lock nothing is renamed.
TEST(PromoteMailFile, RenamesOnlyUnderTheLockOfTheMailFiles) {
  const std::string live = std::to_string(getpid()) + "\r\n";
  const struct {
    const char* what;
    const char* lock;  // content of MAIL.LCK, empty: no lock
    const char* faults;
    std::string errors;  // the lock's age as "N s"
  } cases[] = {
      {"lock held by a live process", "", "",
       "kovran: import lock mail/MAIL.LCK: process " + std::to_string(getpid()) +
           ", N s old, still held after waiting 0 s\n"},
      {"rename fails", nullptr, "rename:1:EACCES", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.WriteFile("mail/MAIL.003", "third\r\n");
    if (c.lock != nullptr) st.WriteFile("mail/MAIL.LCK", live);
    RunResult r =
        st.Run({"KOVRANCLOCK"}, {{"KOVRAN_LOCK_WAIT", "0"}, {"KOVRAN_FAULTS", c.faults}});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.console, std::string(kBanner) + "\nUnable to setup new mail name.\n");
    EXPECT_EQ(std::regex_replace(r.errors, std::regex("[0-9]+ s old"), "N s old"),
              c.errors);
    EXPECT_EQ(st.ReadFile("mail/MAIL.003"), "third\r\n");
    EXPECT_FALSE(st.Exists("mail/MAIL.IN"));
    EXPECT_EQ(st.Exists("mail/MAIL.LCK"), c.lock != nullptr);
  }
  // A successful rename leaves no lock behind.
  Station st;
  st.WriteFile("mail/MAIL.003", "third\r\n");
  EXPECT_EQ(st.Run({"KOVRANCLOCK"}).status, 0);
  EXPECT_EQ(st.List("mail"), (std::vector<std::string>{"MAIL.IN"}));
}

// An import file without a directory: the numbered files are looked for
// beside it, in the current directory, never in the root.
TEST(PromoteMailFile, ImportFileWithoutDirectory) {
  std::vector<std::string> config = Station::DefaultConfig();
  config[2] = "MAIL.IN";
  Station st(config);
  st.WriteFile("MAIL.001", "first\r\n");
  RunResult r = st.Run({"KOVRANCLOCK"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(st.ReadFile("MAIL.IN"), "first\r\n");
  EXPECT_FALSE(st.Exists("MAIL.001"));
}

// The argument is judged by its leading number: "10x" counts as 10, while "x10" and an empty
// argument are refused like a number below 10. A number too large for an integer type is accepted
// and simply leaves no file old enough.
TEST(PurgeWorkDir, NumberOfDays) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* console;  // after the banner
  } cases[] = {
      {{"DELETIME"}, 1, "Error: use KOVRAN DELETIME nbr_of_days\n"},
      {{"DELETIME", "9"}, 1, "Error: bad number of days, must be at least 10.\n"},
      {{"DELETIME", "x10"}, 1, "Error: bad number of days, must be at least 10.\n"},
      {{"DELETIME", "-30"}, 1, "Error: bad number of days, must be at least 10.\n"},
      {{"DELETIME", ""}, 1, "Error: bad number of days, must be at least 10.\n"},
      {{"DELETIME", "10x"}, 0, "\nDeleting         old.p01  Ok.\nDone.\n"},
      {{"DELETIME", "10"}, 0, "\nDeleting         old.p01  Ok.\nDone.\n"},
      {{"DELETIME", "11"}, 0, "\nDone.\n"},
      {{"DELETIME", "99999999999999999999"}, 0, "\nDone.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    Station st;
    st.WriteFile("work/old.p01", "part\r\n");
    // Ten days and one hour: past the limit for 10 days, short of it for 11, so those two rows
    // differ only by the limit.
    st.SetAge("work/old.p01", 10 * kDay + 3600);
    RunResult r = st.Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.console, std::string(kBanner) + c.console);
    // The expected fate of the file is read from the expected console text: without an "Ok." in
    // it, the file must still be there.
    EXPECT_EQ(st.Exists("work/old.p01"),
              std::string(c.console).find("Ok.") == std::string::npos);
  }
}

TEST(PurgeWorkDir, DeletesOnlyOldPlainFilesOfTheWorkingDirectory) {
  Station st;
  st.WriteFile("work/young.p01", "x");
  // One hour short of ten days, so it stays; old.p02 below is one second past them and goes.
  st.SetAge("work/young.p01", 10 * kDay - 3600);
  st.WriteFile("work/old.p02", "x");
  st.SetAge("work/old.p02", 10 * kDay + 1);
  st.WriteFile("work/averylongname.7mf", "x");
  st.SetAge("work/averylongname.7mf", 40 * kDay);
  st.WriteFile("work/readonly.err", "x");
  st.SetAge("work/readonly.err", 40 * kDay);
  // Deleting a file needs write permission on its directory, not on the file, so a read-only file
  // is expected to go like the others.
  ASSERT_EQ(chmod(st.Path("work/readonly.err").c_str(), 0444), 0);
  st.WriteFile("work/.hidden", "x");
  st.SetAge("work/.hidden", 40 * kDay);
  st.WriteFile("work/sub/old.p01", "x");
  st.SetAge("work/sub/old.p01", 40 * kDay);
  // Must come after the file inside is written, because creating an entry renews the directory's
  // own time.
  st.SetAge("work/sub", 40 * kDay);
  // Old files outside, reached through links inside: neither the links nor
  // what they point to are touched.
  st.WriteFile("outside/precious.dat", "keep");
  st.SetAge("outside/precious.dat", 40 * kDay);
  // The link itself is new while its target is 40 days old, so a purge that took the age through
  // the link would pick it.
  ASSERT_EQ(
      symlink(st.Path("outside/precious.dat").c_str(), st.Path("work/link.dat").c_str()),
      0);
  ASSERT_EQ(symlink(st.Path("outside").c_str(), st.Path("work/outdir").c_str()), 0);
  // A relative target is resolved from the directory of the link, work/, hence the "../".
  ASSERT_EQ(symlink("../outside/precious.dat", st.Path("work/rel.dat").c_str()), 0);

  RunResult r = st.Run({"DELETIME", "10"});
  EXPECT_EQ(r.status, 0);
  // The deletions are expected in the order of the names, whatever order the files were written
  // in.
  EXPECT_EQ(r.console, std::string(kBanner) + Deleting("averylongname.7mf", "Ok.") +
                           Deleting("old.p02", "Ok.") + Deleting("readonly.err", "Ok.") +
                           "\nDone.\n");
  // outdir is a link, yet List shows it with a slash like the real directory sub.
  EXPECT_EQ(st.List("work"), (std::vector<std::string>{".hidden", "link.dat", "outdir/",
                                                       "rel.dat", "sub/", "young.p01"}));
  EXPECT_EQ(st.List("work/sub"), std::vector<std::string>{"old.p01"});
  EXPECT_EQ(st.ReadFile("outside/precious.dat"), "keep");
}

TEST(PurgeWorkDir, FileThatCannotBeDeletedIsReportedAndTheRunGoesOn) {
  Station st;
  for (const char* name : {"work/a.p01", "work/b.p01"}) {
    st.WriteFile(name, "x");
    st.SetAge(name, 20 * kDay);
  }
  // Fails the first deletion only. Names are taken in order, so that is a.p01, and b.p01 shows
  // that the run continues.
  RunResult r = st.Run({"DELETIME", "10"}, {{"KOVRAN_FAULTS", "delete:1:EACCES"}});
  // A file that could not be deleted does not change the exit status; only its console line tells.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, std::string(kBanner) + Deleting("a.p01", "Failed.") +
                           Deleting("b.p01", "Ok.") + "\nDone.\n");
  EXPECT_EQ(st.List("work"), std::vector<std::string>{"a.p01"});
}

TEST(PurgeWorkDir, EmptyOrMissingWorkingDirectory) {
  Station st;
  RunResult r = st.Run({"DELETIME", "10"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, std::string(kBanner) + "\nDone.\n");
  // A missing directory is treated as an empty one, and the check at the end makes sure the run
  // does not create it.
  st.Remove("work");
  r = st.Run({"DELETIME", "10"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, std::string(kBanner) + "\nDone.\n");
  EXPECT_FALSE(st.Exists("work"));
}

}  // namespace

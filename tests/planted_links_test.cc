// Symbolic links planted where the programs keep their shared files: a mail
// file, ERRORS.BIG or the lock of the mail files that is a link is never
// written through or followed, and KOVRANCLOCK moves only plain files into
// the import file's place. A run that meets such a link says so on standard
// error and fails as if the file could not be opened. Links among the
// directories of a path are followed: a sysop may link the mail directory to
// the host's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "tests/code_part_message.h"
#include "tests/message_base.h"
#include "tests/station.h"

namespace {

const std::string kPrecious = "precious, not a mail file\r\n";

// The line on standard error for a link met at |path|.
std::string LinkLine(const std::string& path) {
  return "kovran: " + path +
         " is a symbolic link, which is never followed: remove it, or put the file "
         "itself in its place\n";
}

// A symbolic link |name| in the station to the file outside/precious.dat,
// which is made with kPrecious when |dangling| is false.
void PlantLink(const Station& st, const std::string& name, bool dangling = false) {
  st.MakeDir("outside");
  if (!dangling) st.WriteFile("outside/precious.dat", kPrecious);
  ASSERT_EQ(symlink(st.Path("outside/precious.dat").c_str(), st.Path(name).c_str()), 0)
      << name;
}

void ExpectOutsideUntouched(const Station& st, bool dangling) {
  if (dangling) {
    EXPECT_EQ(st.List("outside"), std::vector<std::string>());
  } else {
    EXPECT_EQ(st.ReadFile("outside/precious.dat"), kPrecious);
    EXPECT_EQ(st.List("outside"), std::vector<std::string>{"precious.dat"});
  }
}

// One part of a one-part file with its last code line lost: the decode asks
// for it with an error report.
void PartWithALineLost(const Station& st) {
  auto parts = EncodeForTest(TestData(500, 1), "foo", "bin", 0x5A8C6E21);
  parts[0].lines.erase(parts[0].lines.begin() + TestPart::Code(8));
  st.WriteMessage("msg.txt", CodePartMessage(parts[0], {.before = {}}));
}

// What kovran is asked in a case: a file request (its parts go to the
// current mail file), a request for a file that is not there (the error
// reply goes to MAIL.IN), or a part whose decode withholds its error report
// in ERRORS.BIG.
enum class Ask { kFile, kNoFile, kWithheldReport };

void Prepare(const Station& st, Ask ask) {
  switch (ask) {
    case Ask::kFile:
      st.WriteFile("download/foo.zip", std::string(100, 'q'));
      st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "FOO.ZIP", "Thanks."});
      break;
    case Ask::kNoFile:
      st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "NOFILE.ZIP", "Thanks."});
      break;
    case Ask::kWithheldReport:
      PartWithALineLost(st);
      break;
  }
}

// KOVRAN_FAULTS for a file that no open of a run can open.
std::string EveryOpenFails(const std::string& name) {
  std::string faults;
  for (int nth = 1; nth <= 8; ++nth)
    faults += (nth > 1 ? "," : "") + ("open:" + std::to_string(nth) + ":EACCES:" + name);
  return faults;
}

std::vector<std::string> ConfigWith(const char* option7) {
  std::vector<std::string> config = Station::DefaultConfig();
  config[6] = option7;
  return config;
}

// A link at a file that kovran appends to fails the run as a file that
// cannot be opened does: same status, same console; the link's target is
// untouched and standard error says why.
TEST(PlantedLinks, FileAppendedToIsNeverWrittenThrough) {
  const struct {
    const char* what;
    const char* option7;
    const char* link;     // planted at this name
    const char* faulted;  // the file that cannot be opened in the run compared
    // A full mail file made first: the answer rolls over from it to the link
    // (when the link is dangling) or goes to the link (the highest name).
    const char* full;
    Ask ask;
  } cases[] = {
      {"MAIL.IN, the answer", "0 -1 0", "mail/MAIL.IN", "MAIL.IN", nullptr, Ask::kFile},
      {"MAIL.IN, the error reply", "0 -1 0", "mail/MAIL.IN", "MAIL.IN", nullptr,
       Ask::kNoFile},
      {"MAIL.IN, the error report", "0 -1 0", "mail/MAIL.IN", "MAIL.IN", nullptr,
       Ask::kWithheldReport},
      {"numbered mail file", "20 -1 0", "mail/MAIL.003", "MAIL.003", "mail/MAIL.002",
       Ask::kFile},
      {"ERRORS.BIG", "0 0 0", "work/ERRORS.BIG", "ERRORS.BIG", nullptr,
       Ask::kWithheldReport},
  };
  const std::string full(30000, 'x');
  for (const auto& c : cases) {
    for (bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (dangling ? ", dangling link" : ""));
      // The same request where the file cannot be opened.
      Station plain(ConfigWith(c.option7));
      if (c.full != nullptr) plain.WriteFile(c.full, full);
      Prepare(plain, c.ask);
      if (!dangling) plain.WriteFile(c.link, kPrecious);
      RunResult expected = plain.Run({"msg.txt"}, {{"KOVRAN_FAULTS", EveryOpenFails(c.faulted)}});
      ASSERT_TRUE(expected.status == 231 ||
                  expected.console.find("\nUnable to open file MAIL.IN\n") != std::string::npos)
          << expected.console;

      Station st(ConfigWith(c.option7));
      if (c.full != nullptr) st.WriteFile(c.full, full);
      Prepare(st, c.ask);
      PlantLink(st, c.link, dangling);
      RunResult r = st.Run({"msg.txt"});
      EXPECT_EQ(r.status, expected.status);
      EXPECT_EQ(r.console, expected.console);
      EXPECT_EQ(r.errors, LinkLine(c.link));
      ExpectOutsideUntouched(st, dangling);
      EXPECT_FALSE(st.Exists("mail/MAIL.LCK"));
      if (c.full != nullptr) {
        EXPECT_EQ(st.ReadFile(c.full), full);
      }
    }
  }
}

// The lock of the mail files is made by a link of a file of our own to its
// name; a symbolic link found there is not read as a lock (it could make a
// run "mend" the file of its choice) nor removed: the run fails as when the
// lock cannot be had.
TEST(PlantedLinks, LockOfTheMailFilesIsNeverFollowed) {
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    Station busy;
    busy.WriteFile("mail/MAIL.IN", "kept\r\n");
    busy.WriteFile("mail/MAIL.LCK", std::to_string(getpid()) + "\r\n");
    Prepare(busy, Ask::kFile);
    RunResult expected = busy.Run({"msg.txt"}, {{"KOVRAN_LOCK_WAIT", "0"}});
    ASSERT_EQ(expected.status, 231);

    Station st;
    st.WriteFile("mail/MAIL.IN", "kept\r\n");
    st.WriteFile("outside/victim.txt", "half a message");
    PlantLink(st, "mail/MAIL.LCK", dangling);
    // What the link leads to looks like the lock of a run that died while
    // it appended to the victim.
    if (!dangling) {
      st.WriteFile("outside/precious.dat",
                   "999999999\r\n0 " + st.Path("outside/victim.txt") + "\r\n");
    }
    const std::string target = st.ReadFile("outside/precious.dat").value_or("");
    Prepare(st, Ask::kFile);
    RunResult r = st.Run({"msg.txt"});
    EXPECT_EQ(r.status, expected.status);
    EXPECT_EQ(r.console, expected.console);
    EXPECT_EQ(r.errors, LinkLine("mail/MAIL.LCK"));
    EXPECT_EQ(st.ReadFile("outside/victim.txt"), "half a message");
    EXPECT_EQ(st.ReadFile("outside/precious.dat").value_or(""), target);
    EXPECT_EQ(st.ReadFile("mail/MAIL.IN"), "kept\r\n");
    EXPECT_TRUE(st.Exists("mail/MAIL.LCK"));

    RunResult clock = st.Run({"KOVRANCLOCK"});
    EXPECT_EQ(clock.status, 0);  // MAIL.IN is there: nothing to do
  }
}

// kovfeed's output file is appended to as well.
TEST(PlantedLinks, ScannerOutputFileIsNeverWrittenThrough) {
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    Station st;
    MessageBase base(st);
    base.Add({.number = 7, .title = "FOO.P01"}, MessageText({"hello"}));
    base.Write();
    PlantLink(st, "feed.out", dangling);
    RunResult r = st.Run({"feed.out"}, base.Env(), KOVFEED_BIN);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.console.ends_with("\nError: Unable to open output file.\n\n")) << r.console;
    EXPECT_EQ(r.errors,
              "kovfeed: feed.out is a symbolic link, which is never followed: remove it, or "
              "put the file itself in its place\n");
    ExpectOutsideUntouched(st, dangling);
  }
}

// Links among the directories of a path are followed: the mail directory
// may be the host's own, linked into the station.
TEST(PlantedLinks, LinkedMailDirectoryIsFollowed) {
  Station st;
  st.Remove("mail");
  st.MakeDir("host/mail");
  ASSERT_EQ(symlink(st.Path("host/mail").c_str(), st.Path("mail").c_str()), 0);
  Prepare(st, Ask::kFile);
  RunResult r = st.Run({"msg.txt"});
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(st.Mail("host/mail/MAIL.IN").messages.size(), 1u);
  EXPECT_FALSE(st.Exists("host/mail/MAIL.LCK"));

  st.WriteFile("host/mail/MAIL.004", "queued\r\n");
  st.Remove("host/mail/MAIL.IN");
  EXPECT_EQ(st.Run({"KOVRANCLOCK"}).status, 0);
  EXPECT_EQ(st.ReadFile("host/mail/MAIL.IN"), "queued\r\n");
}

// KOVRANCLOCK moves only plain files: a link or a directory of a numbered
// name is no mail file; it stays, standard error names it, and the lowest
// plain numbered file moves up.
TEST(PlantedLinks, ClockMovesOnlyPlainFiles) {
  const struct {
    const char* what;
    bool directory;  // MAIL.000 a directory, else a link
    bool dangling;
    const char* next;  // the plain file after it, or nullptr
  } cases[] = {
      {"link and a plain file", false, false, "MAIL.002"},
      {"dangling link and a plain file", false, true, "MAIL.002"},
      {"directory and a plain file", true, false, "MAIL.002"},
      {"link alone", false, false, nullptr},
      {"directory alone", true, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    if (c.directory) {
      st.MakeDir("mail/MAIL.000");
    } else {
      PlantLink(st, "mail/MAIL.000", c.dangling);
    }
    if (c.next != nullptr) st.WriteFile(std::string("mail/") + c.next, "queued\r\n");
    RunResult r = st.Run({"KOVRANCLOCK"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, kBanner);
    EXPECT_EQ(r.errors,
              "kovran: mail/MAIL.000 is not a plain file: it is not moved to mail/MAIL.IN; "
              "take it out of the mail directory\n");
    if (c.next != nullptr) {
      EXPECT_EQ(st.ReadFile("mail/MAIL.IN"), "queued\r\n");
      EXPECT_EQ(st.List("mail"), (std::vector<std::string>{
                                     c.directory ? "MAIL.000/" : "MAIL.000", "MAIL.IN"}));
    } else {
      EXPECT_FALSE(st.Exists("mail/MAIL.IN"));
    }
    EXPECT_TRUE(st.Exists("mail/MAIL.000"));
    if (!c.directory) ExpectOutsideUntouched(st, c.dangling);
  }
}

}  // namespace

// Where the station's directories and mail files lie against each other and
// against the host's: a working directory that is, or lies inside, a
// download directory or the mail directory; the import file or its lock
// spelt in two cases; symbolic links where kovran appends. kovran --check
// refuses such a station, DELETIME deletes nothing in a working directory
// that is another option's directory, and each run says when it meets the
// import file or its lock in two spellings.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/download_file.h"
#include "tests/station.h"

namespace {

constexpr long kDay = 86400;

const std::string kWriteOption3 =
    "write option 3 exactly as the host names its import file";
// The same on standard error, where a run says it.
const std::string kRunAdvice =
    " differ only in case: write option 3 of KOVRAN.CFG exactly as the host names its "
    "import file\n";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What a station looks like before the check or the run: options of the
// default KOVRAN.CFG replaced (index as in Station::DefaultConfig, "@" in a
// value stands for the station directory), directories made or removed,
// files written, symbolic links made (name, target).
struct Layout {
  std::vector<std::pair<int, std::string>> options = {};
  std::vector<std::string> makeDirs = {};
  std::vector<std::string> removeDirs = {};
  std::vector<std::pair<std::string, std::string>> files = {};
  std::vector<std::pair<std::string, std::string>> links = {};
};

std::string WithStation(const Station& st, const std::string& text) {
  return std::regex_replace(text, std::regex("@"), st.dir());
}

void Lay(const Station& st, const Layout& layout) {
  std::vector<std::string> config = Station::DefaultConfig();
  for (const auto& [index, value] : layout.options)
    config[index] = WithStation(st, value);
  st.WriteConfig(config);
  for (const std::string& dir : layout.removeDirs) st.Remove(dir);
  for (const std::string& dir : layout.makeDirs) st.MakeDir(dir);
  for (const auto& [name, bytes] : layout.files) st.WriteFile(name, bytes);
  for (const auto& [name, target] : layout.links) {
    ASSERT_EQ(symlink(target.c_str(), st.Path(name).c_str()), 0) << name;
  }
}

struct CheckCase {
  const char* what;
  Layout layout;
  int status;
  std::vector<std::string> lines;  // "@": the station directory
};

void ExpectCheck(const CheckCase& c) {
  SCOPED_TRACE(c.what);
  Station st;
  Lay(st, c.layout);
  RunResult r = st.Run({"--check"}, {{"KOVRAN_LOCK_WAIT", "1"}});
  EXPECT_EQ(r.status, c.status) << r.console;
  for (const std::string& line : c.lines) {
    EXPECT_TRUE(Has(r.console, WithStation(st, line))) << line << "\n" << r.console;
  }
}

const std::string kSameAsDownload =
    ": kovran DELETIME would delete the files offered there; give option 4 a "
    "directory of its own\n";
const std::string kInsideDownload =
    ": users could request the station's working files; give option 4 a directory "
    "outside it\n";

TEST(CheckLayout, WorkingDirectoryAgainstTheDownloadAndMailDirectories) {
  const CheckCase cases[] = {
      {"the download directory",
       {.options = {{3, "download/"}}},
       1,
       {"Working directory download/: the same directory as download directory 1 "
        "download/" +
            kSameAsDownload,
        "kovran --check: 1 problem: a run would fail (status 1)\n"}},
      {"the download directory in another case, without its separator",
       {.options = {{3, "DOWNLOAD"}}},
       1,
       {"Working directory DOWNLOAD\\: the same directory as download directory 1 "
        "download/" +
        kSameAsDownload}},
      {"the download directory through a symbolic link",
       {.removeDirs = {"work"}, .links = {{"work", "download"}}},
       1,
       {"Working directory work/: the same directory as download directory 1 "
        "download/" +
        kSameAsDownload}},
      {"the download directory by its absolute path, with two separators",
       {.options = {{3, "@/download//"}}},
       1,
       {"Working directory @/download//: the same directory as download directory 1 "
        "download/" +
        kSameAsDownload}},
      {"the second download directory",
       {.options = {{1, "download/ files/"}, {3, "files/"}}, .makeDirs = {"files"}},
       1,
       {"Working directory files/: the same directory as download directory 2 "
        "files/" +
        kSameAsDownload}},
      {"inside a download directory, made by the first run",
       {.options = {{3, "download/work/"}}},
       1,
       {"Working directory download/work/: lies inside download directory 1 "
        "download/" +
        kInsideDownload}},
      {"inside a download directory, reached through ..",
       {.options = {{3, "converted/../download/deep/work/"}},
        .makeDirs = {"download/deep/work"}},
       1,
       {"Working directory converted/../download/deep/work/: lies inside download "
        "directory 1 download/" +
        kInsideDownload}},
      {"the mail directory",
       {.options = {{3, "mail/"}}},
       1,
       {"Working directory mail/: the same directory as the mail directory mail/: kovran "
        "DELETIME would delete the host's mail files; give option 4 a directory of its "
        "own\n"}},
      {"inside the mail directory",
       {.options = {{3, "mail/work/"}}, .makeDirs = {"mail/work"}},
       1,
       {"Working directory mail/work/: lies inside the mail directory mail/, which the "
        "host keeps; give option 4 a directory outside it\n"}},
      {"holding a download directory",
       {.options = {{1, "work/files/"}}, .makeDirs = {"work/files"}},
       0,
       {"Warning: the working directory work/ holds download directory 1 work/files/: "
        "keep them apart\n",
        "kovran --check: no problem found, 1 warning (status 0)\n"}},
      {"holding the mail directory",
       {.options = {{2, "work/mail/MAIL.IN"}}, .makeDirs = {"work/mail"}},
       0,
       {"Warning: the working directory work/ holds the mail directory work/mail/: keep "
        "them apart\n",
        "kovran --check: no problem found, 1 warning (status 0)\n"}},
      {"apart from them all",
       {},
       0,
       {"kovran --check: no problem found, 0 warnings (status 0)\n"}},
  };
  for (const CheckCase& c : cases) ExpectCheck(c);
}

TEST(CheckLayout, ImportFileOrLockInTwoCases) {
  const CheckCase cases[] = {
      {"the import file beside the host's",
       {.files = {{"mail/MAIL.IN", "#\r\n"}, {"mail/mail.in", "#\r\n"}}},
       1,
       {"Mail file mail/MAIL.IN: mail/MAIL.IN and mail/mail.in differ only in case: the "
        "host may never read what kovran appends; " +
        kWriteOption3 + "\n"}},
      {"two other spellings of the import file",
       {.files = {{"mail/Mail.In", ""}, {"mail/mail.in", ""}}},
       1,
       {"Mail file mail/MAIL.IN: mail/Mail.In and mail/mail.in differ only in case: the "
        "host may never read what kovran appends; " +
        kWriteOption3 + "\n"}},
      {"the lock beside the host's",
       {.files = {{"mail/MAIL.LCK", "999999999\r\n"},
                  {"mail/mail.lck", "999999999\r\n"}}},
       1,
       {"Import lock mail/MAIL.LCK: mail/MAIL.LCK and mail/mail.lck differ only in case: "
        "the host may not see kovran's lock; " +
        kWriteOption3 + "\n"}},
      {"only the host's spelling of the import file",
       {.files = {{"mail/mail.in", "#\r\n"}}},
       1,
       {"Mail file mail/MAIL.IN: on disk as mail/mail.in: once the host has taken it, "
        "kovran creates mail/MAIL.IN, which the host never reads; " +
        kWriteOption3 + "\n"}},
      {"only the host's spelling of the lock",
       {.files = {{"mail/mail.lck", "999999999\r\n"}}},
       1,
       {"Import lock mail/MAIL.LCK: on disk as mail/mail.lck: the host may not see "
        "kovran's lock; " +
        kWriteOption3 + "\n"}},
      {"option 3 as the host spells it",
       {.options = {{2, "mail/mail.in"}}, .files = {{"mail/mail.in", "#\r\n"}}},
       0,
       {"Host: must import mail.in and honour the lock mail.lck in mail/, spelt exactly "
        "so\n",
        "kovran --check: no problem found, 0 warnings (status 0)\n"}},
      {"nothing waits",
       {},
       0,
       {"Host: must import MAIL.IN and honour the lock MAIL.LCK in mail/, spelt exactly "
        "so\n"}},
      // The working directory lies inside the mail directory then.
      {"an import file in the current directory",
       {.options = {{2, "MAIL.IN"}}},
       1,
       {"Host: must import MAIL.IN and honour the lock MAIL.LCK in the current "
        "directory, spelt exactly so\n",
        "Working directory work/: lies inside the mail directory ./, which the host "
        "keeps; give option 4 a directory outside it\n"}},
  };
  for (const CheckCase& c : cases) ExpectCheck(c);
}

const std::string kNotPlain = ": not a plain file (a symbolic link is never followed): ";

TEST(CheckLayout, SymbolicLinksWhereKovranAppends) {
  const CheckCase cases[] = {
      {"the import file",
       {.files = {{"elsewhere.txt", "x"}},
        .links = {{"mail/MAIL.IN", "../elsewhere.txt"}}},
       1,
       {"Mail file mail/MAIL.IN" + kNotPlain +
        "a run ends with status 231; write option 3 as the path of the "
        "host's import file itself and remove the link\n"}},
      {"the import file, dangling, as the host spells it",
       {.options = {{2, "mail/mail.in"}}, .links = {{"mail/mail.in", "../nowhere.txt"}}},
       1,
       {"Mail file mail/mail.in" + kNotPlain +
        "a run ends with status 231; write option 3 as the path of the "
        "host's import file itself and remove the link\n"}},
      {"the lock, dangling",
       {.links = {{"mail/MAIL.LCK", "../nowhere.lck"}}},
       1,
       {"Import lock mail/MAIL.LCK" + kNotPlain +
        "a run ends with status 231; remove it, the lock is a plain file "
        "that kovran and the host create and remove\n"}},
      {"ERRORS.BIG",
       {.files = {{"elsewhere.txt", "x"}},
        .links = {{"work/ERRORS.BIG", "../elsewhere.txt"}}},
       1,
       {"Withheld reports work/ERRORS.BIG" + kNotPlain +
        "put the file it points to in its place\n"}},
  };
  for (const CheckCase& c : cases) ExpectCheck(c);
}

// The host has no file of its own when the first answer is written, and
// starts one while that waits: the second run appends where the first did,
// ends as a run without the twin does, and says on standard error that two
// spellings lie there.
TEST(MailCaseTwins, ARunSaysWhenTheImportFileLiesThereInTwoCases) {
  Station st;
  st.WriteFile("download/HELLO.TXT", "hello\r\n");
  st.WriteMessage("request.txt", {"SP KOVRAN < USER1", "HELLO.TXT", "hi"});
  RunResult first = st.Run({"request.txt"});
  ASSERT_EQ(first.status, 0) << first.console;
  EXPECT_EQ(first.errors, "");
  ASSERT_EQ(st.Mail().messages.size(), 1u);

  st.WriteFile("mail/mail.in", "#\n");
  RunResult second = st.Run({"request.txt"});
  EXPECT_EQ(second.status, 0);
  EXPECT_TRUE(Has(second.console, "Encoding successful!")) << second.console;
  EXPECT_EQ(second.errors, "kovran: mail/MAIL.IN and mail/mail.in" + kRunAdvice);
  EXPECT_EQ(st.Mail().messages.size(), 2u);
  EXPECT_EQ(st.ReadFile("mail/mail.in"), "#\n");

  RunResult check = st.Run({"--check"});
  EXPECT_EQ(check.status, 1) << check.console;
  for (const char* line :
       {"Mail file mail/MAIL.IN: mail/MAIL.IN and mail/mail.in differ only in case",
        "Host: must import MAIL.IN and honour the lock MAIL.LCK in mail/, spelt exactly "
        "so\n"}) {
    EXPECT_TRUE(Has(check.console, line)) << line << "\n" << check.console;
  }
}

// The default configuration with a threshold of 20 kB, or none.
std::vector<std::string> Config(bool threshold) {
  std::vector<std::string> config = Station::DefaultConfig();
  if (threshold) config[6] = "20 -1 0";
  return config;
}

// A run tells of names in two cases from the one read of the mail directory
// that it takes under the lock, at its first append, with a threshold or
// without: the host's files as they are while the lock is held, its own
// lock among them. A run that mails nothing then says nothing of them.
TEST(MailCaseTwins, OneLinePerNameFoundInTwoCases) {
  const struct {
    const char* what;
    std::vector<std::string> files;
    bool mails;
    std::string errors;
  } cases[] = {
      {"the import file",
       {"mail/MAIL.IN", "mail/mail.in"},
       true,
       "kovran: mail/MAIL.IN and mail/mail.in" + kRunAdvice},
      {"the import file in three spellings",
       {"mail/MAIL.IN", "mail/Mail.In", "mail/mail.in"},
       true,
       "kovran: mail/MAIL.IN, mail/Mail.In and mail/mail.in" + kRunAdvice},
      {"the lock",
       {"mail/MAIL.LCK", "mail/mail.lck"},
       true,
       "kovran: mail/MAIL.LCK and mail/mail.lck" + kRunAdvice},
      {"the host's lock beside the run's",
       {"mail/mail.lck"},
       true,
       "kovran: mail/MAIL.LCK and mail/mail.lck" + kRunAdvice},
      {"both",
       {"mail/MAIL.IN", "mail/mail.in", "mail/MAIL.LCK", "mail/mail.lck"},
       true,
       "kovran: mail/MAIL.IN and mail/mail.in" + kRunAdvice +
           "kovran: mail/MAIL.LCK and mail/mail.lck" + kRunAdvice},
      // The answers go into the host's file, and nothing is said.
      {"only the host's spelling", {"mail/mail.in"}, true, ""},
      {"only ours", {"mail/MAIL.IN"}, true, ""},
      {"the import file, nothing mailed", {"mail/MAIL.IN", "mail/mail.in"}, false, ""},
      {"both, nothing mailed",
       {"mail/MAIL.IN", "mail/mail.in", "mail/MAIL.LCK", "mail/mail.lck"},
       false,
       ""},
  };
  for (bool threshold : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (threshold ? ", threshold" : ", no threshold"));
      Station st(Config(threshold));
      // Empty files, as a host leaves its lock; the locks more than an hour
      // old, so that a run that mails removes them.
      for (const std::string& name : c.files) {
        st.WriteFile(name, "");
        if (name.ends_with(".lck") || name.ends_with(".LCK")) st.SetAge(name, 7200);
      }
      st.WriteFile("download/HELLO.TXT", "hello\r\n");
      st.WriteMessage("msg.txt", {"SP KOVRAN < USER1",
                                  c.mails ? "HELLO.TXT" : "KOVRAN ERROR REPORT", "x"});
      RunResult r = st.Run({"msg.txt"});
      EXPECT_EQ(r.status, 0) << r.console;
      EXPECT_EQ(r.errors, c.errors);
      EXPECT_EQ(Has(r.console, "Encoding successful!"), c.mails) << r.console;
      for (const std::string& name : c.files) {
        if (name.ends_with(".lck") || name.ends_with(".LCK")) {
          EXPECT_EQ(st.Exists(name), !c.mails) << name;
        }
      }
    }
  }
}

pid_t DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// The host may spell its lock otherwise than option 3 (mail.lck beside
// MAIL.IN, MAIL.LCK beside mail.in): while it is there the host imports,
// and a run lets its own lock go at once and takes the lock as the host
// spells it, with a threshold or without. A live one is waited for in
// vain, and nothing is appended; a stale one is mended and removed.
TEST(MailCaseTwins, AHostsLockInAnotherCaseIsWaitedFor) {
  const std::string pid = std::to_string(getpid());
  const struct {
    const char* what;
    std::string content;  // of the host's lock
    long age;             // seconds
    bool served;
    std::string held;  // what the run says of the lock it waited for
  } cases[] = {
      {"live lock", pid + "\r\n", 0, false, "process " + pid + ", N s old"},
      {"the host's lock, empty", "", 0, false, "empty, N s old"},
      {"the host's lock of two hours", "", 7200, true, ""},
      {"lock of a process that ended, half a message in the mail file",
       std::to_string(DeadPid()) + "\r\n9 @\r\n", 0, true, ""},
  };
  const struct {
    const char* import;
    const char* ours;
    const char* hosts;
  } spellings[] = {
      {"mail/MAIL.IN", "mail/MAIL.LCK", "mail/mail.lck"},
      {"mail/mail.in", "mail/mail.lck", "mail/MAIL.LCK"},
  };
  // "half" was appended under the dead run's lock, which recorded the 9
  // bytes before it.
  const std::string kept = "#\r\nkept\r\n";
  const std::string before = kept + "half";
  for (bool threshold : {false, true}) {
    for (const auto& sp : spellings) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + sp.import +
                     (threshold ? ", threshold" : ", no threshold"));
        std::vector<std::string> config = Config(threshold);
        config[2] = sp.import;
        // What the answer appends to the mail file with no lock there.
        Station clear(config);
        // The file's time goes into the answer: both stations need the same.
        PutDownload(clear, "download/HELLO.TXT", "hello\r\n");
        clear.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "HELLO.TXT", "hi"});
        ASSERT_EQ(clear.Run({"msg.txt"}).status, 0);
        const std::optional<std::string> answer = clear.ReadFile(sp.import);
        ASSERT_TRUE(answer.has_value());

        Station st(config);
        st.WriteFile(sp.import, before);
        st.WriteFile(sp.hosts, std::regex_replace(c.content, std::regex("@"),
                                                  st.Path(sp.import)));
        st.SetAge(sp.hosts, c.age);
        PutDownload(st, "download/HELLO.TXT", "hello\r\n");
        st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "HELLO.TXT", "hi"});
        RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_LOCK_WAIT", "1"}});
        const std::string ours = sp.ours, hosts = sp.hosts;
        const std::string twins = "kovran: " + std::min(ours, hosts) + " and " +
                                  std::max(ours, hosts) + kRunAdvice;
        EXPECT_FALSE(st.Exists(sp.ours));
        if (c.served) {
          EXPECT_EQ(r.status, 0) << r.console;
          EXPECT_TRUE(Has(r.console, "Encoding successful!")) << r.console;
          EXPECT_EQ(r.errors, twins);
          EXPECT_FALSE(st.Exists(sp.hosts));
          EXPECT_EQ(st.ReadFile(sp.import), (c.content.empty() ? before : kept) + *answer);
        } else {
          EXPECT_EQ(r.status, 231);
          EXPECT_EQ(r.console, std::string(kBanner) +
                                   "\nEncoding....'hello.7pl': Writing.\r\nUnable to open file MAIL.IN\n")
              << r.console;
          EXPECT_EQ(std::regex_replace(r.errors, std::regex("[0-9]+ s old"), "N s old"),
                    twins + "kovran: import lock " + sp.ours + ": " + c.held +
                        ", still held after waiting 1 s\n");
          EXPECT_EQ(st.ReadFile(sp.hosts), c.content);
          EXPECT_EQ(st.ReadFile(sp.import), before);
        }
      }
    }
  }
}

// KOVRANCLOCK moves no numbered file into place while the host holds its
// lock in another case: it waits, and ends with 255.
TEST(MailCaseTwins, AHostsLockInAnotherCaseStopsTheMove) {
  Station st(Config(true));
  st.WriteFile("mail/MAIL.000", "#\r\n");
  const std::string live = std::to_string(getpid()) + "\r\n";
  st.WriteFile("mail/mail.lck", live);
  RunResult r = st.Run({"KOVRANCLOCK"}, {{"KOVRAN_LOCK_WAIT", "1"}});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(std::regex_replace(r.errors, std::regex("[0-9]+ s old"), "N s old"),
            "kovran: import lock mail/MAIL.LCK: process " + std::to_string(getpid()) +
                ", N s old, still held after waiting 1 s\n");
  EXPECT_EQ(st.ReadFile("mail/MAIL.000"), "#\r\n");
  EXPECT_FALSE(st.Exists("mail/MAIL.IN"));
  EXPECT_FALSE(st.Exists("mail/MAIL.LCK"));
  EXPECT_EQ(st.ReadFile("mail/mail.lck"), live);
}

struct PurgeCase {
  const char* what;
  Layout layout;
  std::string console;  // after the banner
  int status;
  std::vector<std::string> kept;     // old files that stay
  std::vector<std::string> deleted;  // old files that go
};

TEST(PurgeWorkDir, NothingIsDeletedInTheDirectoryOfAnotherOption) {
  const PurgeCase cases[] = {
      {"the download directory",
       {.options = {{3, "download/"}}, .files = {{"download/OLD.ZIP", "library"}}},
       "\nOptions 2 and 4 in KOVRAN.CFG name the same directory (download/ and "
       "download/): DELETIME deletes nothing.\n",
       30,
       {"download/OLD.ZIP"},
       {}},
      {"the download directory through a symbolic link",
       {.removeDirs = {"work"},
        .files = {{"download/OLD.ZIP", "library"}},
        .links = {{"work", "download"}}},
       "\nOptions 2 and 4 in KOVRAN.CFG name the same directory (download/ and work/): "
       "DELETIME deletes nothing.\n",
       30,
       {"download/OLD.ZIP"},
       {}},
      {"the second download directory",
       {.options = {{1, "download/ files/"}, {3, "FILES"}},
        .files = {{"files/OLD.ZIP", "library"}}},
       "\nOptions 2 and 4 in KOVRAN.CFG name the same directory (files/ and FILES\\): "
       "DELETIME deletes nothing.\n",
       30,
       {"files/OLD.ZIP"},
       {}},
      {"the mail directory",
       {.options = {{3, "mail/"}}, .files = {{"mail/MAIL.000", "#\r\n"}}},
       "\nOptions 3 and 4 in KOVRAN.CFG name the same directory (mail/ and mail/): "
       "DELETIME deletes nothing.\n",
       30,
       {"mail/MAIL.000"},
       {}},
      // Only the station's own files lie in the working directory itself:
      // they go, the library around it stays.
      {"inside the download directory",
       {.options = {{3, "download/work/"}},
        .files = {{"download/OLD.ZIP", "library"}, {"download/work/old.p01", "part"}}},
       "\nDeleting         old.p01  Ok.\nDone.\n",
       0,
       {"download/OLD.ZIP"},
       {"download/work/old.p01"}},
  };
  for (const PurgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    Lay(st, c.layout);
    for (const auto& [name, bytes] : c.layout.files) st.SetAge(name, 40 * kDay);
    RunResult r = st.Run({"DELETIME", "30"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.console, std::string(kBanner) + c.console);
    for (const std::string& name : c.kept) EXPECT_TRUE(st.Exists(name)) << name;
    for (const std::string& name : c.deleted) EXPECT_FALSE(st.Exists(name)) << name;
  }
}

// A working directory that is the station's own directory: old parts go,
// the configuration that every run reads stays however old it is.
TEST(PurgeWorkDir, ConfigurationInTheWorkingDirectoryIsKept) {
  Station st;
  Lay(st, {.options = {{3, "./"}}, .files = {{"old.p01", "part"}}});
  st.SetAge("old.p01", 40 * kDay);
  st.SetAge("KOVRAN.CFG", 40 * kDay);
  RunResult r = st.Run({"DELETIME", "30"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, std::string(kBanner) + "\nDeleting         old.p01  Ok.\nDone.\n");
  EXPECT_TRUE(st.Exists("KOVRAN.CFG"));
  EXPECT_FALSE(st.Exists("old.p01"));
}

}  // namespace

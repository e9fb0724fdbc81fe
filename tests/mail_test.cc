// The mail files as the host sees them: the roll-over to the numbered files,
// the import lock, the line ends and what a failing disk leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "tests/code_part_message.h"
#include "tests/mail_checks.h"
#include "tests/process_watch.h"
#include "tests/station.h"

namespace {

std::vector<std::string> ConfigWithLimit(const char* option7,
                                         const char* mailPath = "mail/MAIL.IN") {
  std::vector<std::string> config = Station::DefaultConfig();
  config[2] = mailPath;
  config[6] = option7;
  return config;
}

void RequestFile(const Station& st, size_t size, const char* title = "FOO.ZIP") {
  st.WriteFile("download/foo.zip", std::string(size, 'q'));
  st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", title, "Thanks."});
}

std::string Filler(size_t size) {
  std::string text;
  while (text.size() + 3 <= size) text += "x\r\n";
  text.append(size - text.size(), 'x');
  return text;
}

std::vector<std::string> Titles(const MailFile& mail) {
  std::vector<std::string> titles;
  for (const MailMessage& m : mail.messages) titles.push_back(m.title);
  return titles;
}

const std::string kNotFoundReply =
    "#\nSP USER1 @ TEST1 < TEST1\nKovran Error.\n\nCommand: NOFILE.ZIP\n\n"
    "Result : File not found, or unable to open.\n\n/EX\n";

// Control bytes in what a request says reach the mail file as "?": no DOS
// end of file, and no lone CR with which a host that splits lines there
// would see a message of the requester's making.
TEST(MailFiles, ControlBytesOfTheRequestAreNotEchoed) {
  Station st;
  const std::string title = "NOFILE.ZIP\r/EX\r#\rSP ALL < SYSOP\x1A\x7F\x01\tx";
  st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", title, "Thanks."});
  RunResult r = st.Run({"msg.txt"});
  EXPECT_EQ(r.status, 0) << r.console;
  std::string bytes = st.ReadFile("mail/MAIL.IN").value_or("");
  EXPECT_EQ(bytes, CrLf("#\nSP USER1 @ TEST1 < TEST1\nKovran Error.\n\nCommand: "
                        "NOFILE.ZIP?/EX?#?SP ALL < SYSOP???\tX\n\n"
                        "Result : File not found, or unable to open.\n\n/EX\n"));
}

TEST(MailFiles, RollOverToTheNumberedFiles) {
  const struct {
    const char* what;
    const char* option7;
    std::vector<std::pair<std::string, size_t>> before;  // existing mail files
    const char* target;                                  // where the part goes
  } cases[] = {
      {"no threshold", "0 -1 0", {{"MAIL.IN", 30000}, {"MAIL.003", 10}}, "MAIL.IN"},
      {"below the threshold", "20 -1 0", {{"MAIL.IN", 20479}}, "MAIL.IN"},
      {"at the threshold", "20 -1 0", {{"MAIL.IN", 20480}}, "MAIL.000"},
      {"over it", "20 -1 0", {{"MAIL.IN", 30000}}, "MAIL.000"},
      {"highest numbered file",
       "20 -1 0",
       {{"MAIL.003", 10}, {"mail.004", 10}},
       "mail.004"},
      {"highest numbered file is full",
       "20 -1 0",
       {{"MAIL.003", 10}, {"MAIL.004", 30000}},
       "MAIL.005"},
      {"numbered file next to a full import file",
       "20 -1 0",
       {{"MAIL.IN", 30000}, {"MAIL.000", 30000}},
       "MAIL.001"},
      {"MAIL.200 is never rolled over", "20 -1 0", {{"MAIL.200", 30000}}, "MAIL.200"},
      {"nothing yet", "20 -1 0", {}, "MAIL.IN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st(ConfigWithLimit(c.option7));
    for (const auto& [name, size] : c.before) st.WriteFile("mail/" + name, Filler(size));
    RequestFile(st, 100);
    RunResult r = st.Run({"msg.txt"});
    EXPECT_EQ(r.status, 0) << r.console;
    for (const auto& [name, size] : c.before) {
      if (name == c.target) continue;
      EXPECT_EQ(st.ReadFile("mail/" + name), Filler(size)) << name;
    }
    std::string target = std::string("mail/") + c.target;
    std::string bytes = st.ReadFile(target).value_or("");
    size_t kept = 0;
    for (const auto& [name, size] : c.before) {
      if (name == c.target) kept = size;
    }
    ASSERT_GE(bytes.size(), kept);
    EXPECT_EQ(bytes.substr(0, kept), Filler(kept));
    MailFile mail = SplitMail(bytes.substr(kept));
    EXPECT_EQ(Titles(mail), std::vector<std::string>{"FOO.7PL <+KOVRAN"});
    EXPECT_EQ(st.List("mail").size(), c.before.size() + (kept == 0 ? 1 : 0));
  }
}

// An import file past 2 GiB and past 4 GiB (made sparse) is over any
// threshold: the answer goes to MAIL.000, and MAIL.IN is left as it was. A
// length taken in 32 bits would see a negative or a small one.
TEST(MailFiles, ImportFilePastTwoAndFourGigabytes) {
  for (const int64_t length : {(int64_t(1) << 31) + 100, (int64_t(1) << 32) + 100}) {
    SCOPED_TRACE(length);
    Station st(ConfigWithLimit("20 -1 0"));
    const std::string path = st.Path("mail/MAIL.IN");
    const std::string tail = "queued\r\n/EX\r\n";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), off_t(length) - off_t(tail.size())),
              ssize_t(tail.size()));
    close(fd);
    RequestFile(st, 100);
    RunResult r = st.Run({"msg.txt"});
    EXPECT_EQ(r.status, 0) << r.console;
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(int64_t(info.st_size), length);
    EXPECT_EQ(Titles(st.Mail("mail/MAIL.000")), std::vector<std::string>{"FOO.7PL <+KOVRAN"});
    st.Remove("mail/MAIL.IN");
  }
}

TEST(MailFiles, MultiPartAnswerMovesOnAtTheThreshold) {
  // Each part is about 5.9 kB: four fit below 20 kB, the rest go on.
  Station st(ConfigWithLimit("20 -1 0"));
  RequestFile(st, 7 * 4960);
  RunResult r = st.Run({"msg.txt"});
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(Titles(st.Mail()),
            (std::vector<std::string>{"FOO.P01 <+KOVRAN", "FOO.P02 <+KOVRAN",
                                      "FOO.P03 <+KOVRAN", "FOO.P04 <+KOVRAN"}));
  EXPECT_EQ(Titles(st.Mail("mail/MAIL.000")),
            (std::vector<std::string>{"FOO.P05 <+KOVRAN", "FOO.P06 <+KOVRAN",
                                      "FOO.P07 <+KOVRAN"}));
}

// The reads of the mail directory that a run with KOVRAN_DEBUG=reads names
// on standard error.
int MailDirectoryReads(const std::string& errors) {
  const std::regex mailRead("kovran: reading directory .*mail/");
  int reads = 0;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, mailRead)) ++reads;
  }
  return reads;
}

// With a threshold set, a whole request run reads the mail directory once,
// whatever else lies there and whichever mail file is current: the lock's
// steps take its names as written, and the choice of the current file and
// the notes on names in two cases are answered from that one read.
TEST(MailFiles, ThresholdRunReadsTheMailDirectoryOnce) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, size_t>> before;
    const char* first;  // the file that gets the first part
  } cases[] = {
      {"no mail file yet", {}, "mail/MAIL.IN"},
      {"the import file full", {{"MAIL.IN", 30000}}, "mail/MAIL.000"},
      {"a numbered file current", {{"MAIL.IN", 30000}, {"MAIL.007", 0}}, "mail/MAIL.007"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st(ConfigWithLimit("20 -1 0"));
    for (const auto& [name, size] : c.before) st.WriteFile("mail/" + name, Filler(size));
    // The host's other files, in all cases, as a busy mail directory holds
    // them.
    for (int i = 0; i < 300; ++i) {
      const char* const forms[] = {"HOST%03d.ZIP", "host%03d.lzh", "Host%03d.Txt"};
      char name[32];
      std::snprintf(name, sizeof name, forms[i % 3], i);
      st.WriteFile(std::string("mail/") + name, "");
    }
    RequestFile(st, 7 * 4960);
    RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_DEBUG", "reads"}});
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(MailDirectoryReads(r.errors), 1) << r.errors;
    std::vector<std::string> titles = Titles(st.Mail(c.first));
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), "FOO.P01 <+KOVRAN");
    EXPECT_FALSE(st.Exists("mail/MAIL.LCK"));
  }
}

// Without a threshold too, a run that mails reads the mail directory once,
// under the lock, whether the import file is there or not; a run that mails
// nothing reads it not at all.
TEST(MailFiles, RunReadsTheMailDirectoryOnceWithoutAThreshold) {
  const struct {
    const char* what;
    bool importThere;
    bool mails;
    int reads;
  } cases[] = {
      {"the import file there", true, true, 1},
      {"no import file", false, true, 1},
      {"nothing mailed", true, false, 0},
      {"nothing mailed, no import file", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    if (c.importThere) st.WriteFile("mail/MAIL.IN", "kept\r\n");
    for (int i = 0; i < 300; ++i) st.WriteFile("mail/host" + std::to_string(i) + ".lzh", "");
    RequestFile(st, 100, c.mails ? "FOO.ZIP" : "KOVRAN ERROR REPORT");
    RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_DEBUG", "reads"}});
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(MailDirectoryReads(r.errors), c.reads) << r.errors;
    EXPECT_EQ(st.Exists("mail/MAIL.IN"), c.importThere || c.mails);
    if (c.mails) {
      EXPECT_EQ(Titles(st.Mail()), std::vector<std::string>{"FOO.7PL <+KOVRAN"});
    }
    EXPECT_FALSE(st.Exists("mail/MAIL.LCK"));
  }
}

TEST(MailFiles, RepliesAlwaysGoToTheImportFile) {
  Station st(ConfigWithLimit("20 -1 0"));
  st.WriteFile("mail/MAIL.IN", Filler(30000));
  st.WriteFile("mail/MAIL.007", Filler(10));
  st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "NOFILE.ZIP", "Thanks."});
  RunResult r = st.Run({"msg.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(*st.ReadFile("mail/MAIL.IN"), Filler(30000) + CrLf(kNotFoundReply));
  EXPECT_EQ(*st.ReadFile("mail/MAIL.007"), Filler(10));
}

TEST(MailFiles, ThresholdNeedsADirectoryInTheMailPath) {
  Station st(ConfigWithLimit("20 -1 0", "MAIL.IN"));
  RequestFile(st, 100);
  RunResult r = st.Run({"msg.txt"});
  EXPECT_EQ(r.status, 231);
  EXPECT_EQ(r.console, std::string(kBanner));
  EXPECT_FALSE(st.Exists("MAIL.IN"));
  // The mail file is selected before INQUIRYFILE looks for its file name.
  r = st.Run({"INQUIRYFILE"});
  EXPECT_EQ(r.status, 231);
  EXPECT_EQ(r.console, std::string(kBanner));
}

TEST(MailFiles, LineEndsForTheHost) {
  const struct {
    std::map<std::string, std::string> env;
    bool lf;
  } cases[] = {
      {{}, false},
      {{{"KOVRAN_EOL", "LF"}}, true},
      {{{"KOVRAN_EOL", "lf"}}, true},
      {{{"KOVRAN_EOL", "CRLF"}}, false},
      {{{"KOVRAN_EOL", "LFX"}}, false},
  };
  std::string crlfAnswer;
  for (const auto& c : cases) {
    std::string which = c.env.empty() ? "unset" : c.env.begin()->second;
    SCOPED_TRACE(which);
    Station st;
    RequestFile(st, 6000);
    // The same time stamp in every station, so that the answers compare.
    struct timespec fixed[2] = {{1715953532, 0}, {1715953532, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, st.Path("download/foo.zip").c_str(), fixed, 0), 0);
    RunResult r = st.Run({"msg.txt"}, c.env);
    EXPECT_EQ(r.status, 0);
    std::string parts = st.ReadFile("mail/MAIL.IN").value_or("");
    st.Remove("mail/MAIL.IN");
    st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "NOFILE.ZIP", "Thanks."});
    r = st.Run({"msg.txt"}, c.env);
    std::string reply = st.ReadFile("mail/MAIL.IN").value_or("");
    if (c.lf) {
      EXPECT_EQ(parts.find('\r'), std::string::npos);
      EXPECT_EQ(reply, kNotFoundReply);
    } else {
      if (crlfAnswer.empty()) crlfAnswer = parts;
      EXPECT_TRUE(SplitMail(parts).allCrLf);
      EXPECT_EQ(reply, CrLf(kNotFoundReply));
    }
    // The same messages either way, only the line ends differ.
    if (c.lf && !crlfAnswer.empty()) {
      EXPECT_EQ(CrLf(parts), crlfAnswer);
    }
    EXPECT_EQ(SplitMail(parts).messages.size(), 2u);
  }
}

pid_t DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A live lock is waited for and then named on standard error: whose it is
// (a lock of the host's holds no process id) and how old.
TEST(MailFiles, ImportLock) {
  const std::string pid = std::to_string(getpid());
  const std::string live = pid + "\r\n";
  const struct {
    const char* what;
    std::optional<std::string> lock;  // content of MAIL.LCK, nullopt: no lock
    long age;                         // seconds
    bool served;
    std::string errors;  // "N": the age in whole units
  } cases[] = {
      {"no lock", std::nullopt, 0, true, ""},
      {"lock of a process that ended", std::to_string(DeadPid()) + "\r\n", 0, true, ""},
      {"lock older than an hour", live, 7200, true, ""},
      {"live lock", live, 0, false,
       "kovran: import lock mail/MAIL.LCK: process " + pid +
           ", N s old, still held after waiting 1 s\n"},
      {"the host's lock, empty", "", 0, false,
       "kovran: import lock mail/MAIL.LCK: empty, N s old, still held after waiting 1 "
       "s\n"},
      {"the host's lock of ten minutes", "", 600, false,
       "kovran: import lock mail/MAIL.LCK: empty, N min old, still held after waiting 1 "
       "s\n"},
      {"a lock without a process id", "busy\r\n", 0, false,
       "kovran: import lock mail/MAIL.LCK: no process id in it, N s old, still held "
       "after waiting 1 s\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.WriteFile("mail/MAIL.IN", "kept\r\n");
    if (c.lock) {
      st.WriteFile("mail/MAIL.LCK", *c.lock);
      st.SetAge("mail/MAIL.LCK", c.age);
    }
    RequestFile(st, 100);
    RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_LOCK_WAIT", "1"}});
    EXPECT_EQ(std::regex_replace(r.errors, std::regex("[0-9]+ (s|min) old"), "N $1 old"),
              c.errors);
    if (c.served) {
      EXPECT_EQ(r.status, 0) << r.console;
      EXPECT_FALSE(st.Exists("mail/MAIL.LCK"));
      EXPECT_EQ(Titles(st.Mail()), std::vector<std::string>{"FOO.7PL <+KOVRAN"});
    } else {
      EXPECT_EQ(r.status, 231);
      EXPECT_EQ(r.console, std::string(kBanner) + "\nEncoding....'foo.7pl': Writing.\r" +
                               "\nUnable to open file MAIL.IN\n");
      EXPECT_EQ(st.ReadFile("mail/MAIL.LCK"), c.lock);
      EXPECT_EQ(st.ReadFile("mail/MAIL.IN"), "kept\r\n");
    }
  }
}

TEST(MailFiles, ImportLockIsWaitedFor) {
  Station st;
  st.WriteFile("mail/mail.in", "");
  st.WriteConfig([] {
    auto config = Station::DefaultConfig();
    config[2] = "mail/mail.in";
    return config;
  }());
  st.WriteFile("mail/mail.lck", std::to_string(getpid()) + "\r\n");
  RequestFile(st, 100);
  std::thread host([&st] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    st.Remove("mail/mail.lck");
  });
  RunResult r = st.Run({"msg.txt"});
  host.join();
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(Titles(st.Mail("mail/mail.in")),
            std::vector<std::string>{"FOO.7PL <+KOVRAN"});
  EXPECT_FALSE(st.Exists("mail/mail.lck"));
}

// The lock beside the configured import file guards the numbered files too:
// a file request and an error report both wait for it, and neither reaches
// MAIL.000 while another program holds it.
TEST(MailFiles, NumberedFilesWaitForTheLockOfTheImportFile) {
  const std::string live = std::to_string(getpid()) + "\r\n";
  for (bool report : {false, true}) {
    SCOPED_TRACE(report ? "error report" : "file request");
    Station st(ConfigWithLimit("20 -1 0", "mail/IMPORT.IN"));
    st.WriteFile("mail/IMPORT.IN", Filler(30000));
    st.WriteFile("mail/IMPORT.LCK", live);
    if (report) {
      // One part of a one-part file with its last code line lost: the
      // decode asks for it with an error report.
      auto parts = EncodeForTest(TestData(500, 1), "foo", "bin", 0x5A8C6E21);
      parts[0].lines.erase(parts[0].lines.begin() + TestPart::Code(8));
      st.WriteMessage("msg.txt", CodePartMessage(parts[0], {.before = {}}));
    } else {
      RequestFile(st, 100);
    }
    RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_LOCK_WAIT", "1"}});
    EXPECT_EQ(r.status, 231) << r.console;
    EXPECT_NE(r.console.find("\nUnable to open file MAIL.IN\n"), std::string::npos)
        << r.console;
    EXPECT_FALSE(st.Exists("mail/MAIL.000"));
    EXPECT_FALSE(st.Exists("mail/MAIL.LCK"));
    EXPECT_EQ(st.ReadFile("mail/IMPORT.LCK"), live);
    EXPECT_EQ(st.ReadFile("mail/IMPORT.IN"), Filler(30000));
  }
}

TEST(MailFiles, LockedImportFileStopsTheErrorReply) {
  Station st;
  st.WriteFile("mail/MAIL.LCK", std::to_string(getpid()) + "\r\n");
  st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "NOFILE.ZIP", "Thanks."});
  RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_LOCK_WAIT", "0"}});
  EXPECT_EQ(r.status, 231);
  EXPECT_FALSE(st.Exists("mail/MAIL.IN"));
}

TEST(MailFiles, FailuresOfTheMailFile) {
  const struct {
    const char* what;
    size_t size;          // of the requested file; 0: a refused request
    const char* message;  // title of the request
    const char* faults;
    int status;
    const char* consoleEnd;
    size_t partsKept;  // whole parts appended before the failure
  } cases[] = {
      {"mail file cannot be opened", 100, "FOO.ZIP", "open:1:EACCES:MAIL.IN", 231,
       "\nUnable to open file MAIL.IN\n", 0},
      {"disk full in the second part", 10000, "FOO.ZIP", "write:2:ENOSPC:MAIL.IN", 229,
       "\nWrite error on MAIL.IN\n", 1},
      {"disk full in the first part", 10000, "FOO.ZIP", "write:1:ENOSPC:MAIL.IN", 229,
       "\nWrite error on MAIL.IN\n", 0},
      {"error reply cannot be opened", 0, "NOFILE.ZIP", "open:1:EACCES:MAIL.IN", 231,
       "\nFile not found, or unable to open.\n", 0},
      {"error reply cannot be written", 0, "NOFILE.ZIP", "write:1:ENOSPC:MAIL.IN", 231,
       "\nFile not found, or unable to open.\n", 0},
  };
  // One time stamp for every station, so that answers compare byte for byte.
  struct timespec fixed[2] = {{1715953532, 0}, {1715953532, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.WriteFile("mail/MAIL.IN", "earlier\r\n");
    if (c.size != 0) {
      st.WriteFile("download/foo.zip", std::string(c.size, 'q'));
      ASSERT_EQ(utimensat(AT_FDCWD, st.Path("download/foo.zip").c_str(), fixed, 0), 0);
    }
    st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", c.message, "Thanks."});
    // The same request on a sound disk, for the parts that must stay intact.
    Station sound;
    if (c.size != 0) {
      sound.WriteFile("download/foo.zip", std::string(c.size, 'q'));
      ASSERT_EQ(utimensat(AT_FDCWD, sound.Path("download/foo.zip").c_str(), fixed, 0), 0);
    }
    sound.WriteMessage("msg.txt", {"SP KOVRAN < USER1", c.message, "Thanks."});
    ASSERT_EQ(sound.Run({"msg.txt"}).status, 0);
    MailFile whole = sound.Mail();
    RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_FAULTS", c.faults}});
    EXPECT_EQ(r.status, c.status);
    std::string end = c.consoleEnd;
    ASSERT_GE(r.console.size(), end.size());
    EXPECT_EQ(r.console.substr(r.console.size() - end.size()), end) << r.console;
    std::string bytes = st.ReadFile("mail/MAIL.IN").value_or("");
    ASSERT_EQ(bytes.substr(0, 9), "earlier\r\n");
    MailFile mail = SplitMail(bytes.substr(9));
    EXPECT_EQ(mail.stray, "");  // no half message
    ASSERT_EQ(mail.messages.size(), c.partsKept);
    ASSERT_GE(whole.messages.size(), c.partsKept);
    for (size_t k = 0; k < c.partsKept; ++k)
      EXPECT_EQ(mail.messages[k].text, whole.messages[k].text) << "part " << k + 1;
    EXPECT_FALSE(st.Exists("mail/MAIL.LCK"));
  }
}

// With a threshold every message starts with a look at the size of the
// current mail file, under the lock; a file that cannot be measured is one
// that cannot be opened.
TEST(MailFiles, MailFileThatCannotBeMeasured) {
  const struct {
    const char* what;
    const char* before;  // MAIL.IN before the run, nullptr: none
    const char* faults;
    const char* console;  // after the banner
    size_t partsKept;
  } cases[] = {
      {"at the first part", "kept\r\n", "length:1:EIO:MAIL.IN",
       "\nEncoding....'foo.p01': Writing part 001 of 003.\r\nUnable to open file "
       "MAIL.IN\n",
       0},
      // No MAIL.IN yet: the first size taken is that of the append of part 1,
      // the second the look before part 2.
      {"before the second part", nullptr, "length:2:EIO:MAIL.IN",
       "\nEncoding....'foo.p01': Writing part 001 of 003.\r"
       "'foo.p02': Writing part 002 of 003.\r\nUnable to open file MAIL.IN\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st(ConfigWithLimit("20 -1 0"));
    if (c.before != nullptr) st.WriteFile("mail/MAIL.IN", c.before);
    RequestFile(st, 10000);
    RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_FAULTS", c.faults}});
    EXPECT_EQ(r.status, 231);
    EXPECT_EQ(r.console, std::string(kBanner) + c.console);
    std::string bytes = st.ReadFile("mail/MAIL.IN").value_or("");
    std::string kept = c.before != nullptr ? c.before : "";
    ASSERT_EQ(bytes.substr(0, kept.size()), kept);
    MailFile mail = SplitMail(bytes.substr(kept.size()));
    EXPECT_EQ(mail.stray, "");
    EXPECT_EQ(mail.messages.size(), c.partsKept);
    EXPECT_FALSE(st.Exists("mail/MAIL.000"));
  }
}

// The host takes MAIL.IN away whenever no lock lies beside it: here right
// before each call of the run on MAIL.IN in turn (the run is stopped there,
// the host imports the file, the run goes on). Every run mails its three
// parts, each exactly once and whole, into MAIL.IN, the numbered files or
// what the host imported.
TEST(MailFiles, HostTakesTheImportFileWheneverItMay) {
  const struct {
    const char* what;
    size_t before;  // bytes of whole messages in MAIL.IN before the run
  } cases[] = {
      {"MAIL.IN below the threshold", 15000},
      {"MAIL.IN over the threshold", 30000},
      {"no MAIL.IN", 0},
  };
  const std::string oldMessage =
      CrLf("#\nSP ALL < SYSOP\nold\n" + std::string(400, 'o') + "\n/EX\n");
  for (const auto& c : cases) {
    Station st(ConfigWithLimit("20 -1 0"));
    RequestFile(st, 12000);
    // The messages of a run without the host.
    ASSERT_EQ(st.Run({"msg.txt"}).status, 0);
    std::vector<std::string> parts;
    for (const std::string& name : MailNames(st)) {
      for (const MailMessage& m : st.Mail("mail/" + name).messages)
        parts.push_back(m.text);
    }
    ASSERT_EQ(parts.size(), 3u);
    bool stopped = true;
    for (int n = 1; stopped; ++n) {
      const std::string faults = "any:" + std::to_string(n) + ":STOP:MAIL.IN";
      SCOPED_TRACE(std::string(c.what) + ", " + faults);
      st.Remove("mail");
      st.MakeDir("mail");
      std::string before;
      while (before.size() < c.before) before += oldMessage;
      if (c.before > 0) st.WriteFile("mail/MAIL.IN", before);
      std::atomic<bool> done = false;
      RunResult r;
      std::thread run([&] {
        r = st.Run({"msg.txt"}, {{"KOVRAN_FAULTS", faults}});
        done = true;
      });
      pid_t pid = 0;
      ASSERT_TRUE(
          WaitUntil([&] { return (pid = StoppedProcessIn(st.dir())) != 0 || done; }));
      stopped = pid != 0;
      std::string imported;
      if (stopped) {
        if (!st.Exists("mail/MAIL.LCK")) {
          imported = st.ReadFile("mail/MAIL.IN").value_or("");
          st.Remove("mail/MAIL.IN");
        }
        kill(pid, SIGCONT);
      }
      run.join();
      EXPECT_EQ(r.status, 0) << r.console;
      std::vector<std::string> expected = parts, got;
      for (const MailMessage& m : SplitMail(before).messages) expected.push_back(m.text);
      MailFile taken = SplitMail(imported);
      EXPECT_EQ(taken.stray, "");
      for (const MailMessage& m : taken.messages) got.push_back(m.text);
      for (const std::string& name : MailNames(st)) {
        MailFile mail = st.Mail("mail/" + name);
        EXPECT_EQ(mail.stray, "") << name;
        for (const MailMessage& m : mail.messages) got.push_back(m.text);
      }
      std::sort(expected.begin(), expected.end());
      std::sort(got.begin(), got.end());
      EXPECT_TRUE(got == expected)
          << got.size() << " messages instead of " << expected.size();
      EXPECT_FALSE(st.Exists("mail/MAIL.LCK"));
      ASSERT_LT(n, 200) << "the run never stopped at a call";
    }
  }
}

TEST(MailFiles, FailedReportEndsTheRunWith231) {
  Station st;
  st.WriteMessage("msg.txt", {"SP KOVRAN < NODL", "FOO.ZIP", "Thanks."});
  // The reply is the first append, the report the second.
  RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_FAULTS", "open:2:EACCES:MAIL.IN"}});
  EXPECT_EQ(r.status, 231);
  MailFile mail = st.Mail();
  EXPECT_EQ(Titles(mail), std::vector<std::string>{"Kovran Error."});
}

}  // namespace

// The run of kovran up to the request: arguments, modes, the two directories
// and the lock that keeps runs from overlapping.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/process_watch.h"
#include "tests/station.h"

namespace {

std::string StartsWith(const std::string& text, size_t n) { return text.substr(0, n); }

TEST(RunDriver, NoArgumentNeedsNoConfiguration) {
  Station st;
  st.Remove("KOVRAN.CFG");
  st.Remove("work");
  RunResult r = st.Run({});
  EXPECT_EQ(r.status, 30);
  EXPECT_EQ(r.console, std::string(kBanner) + "\nMissing parameters.\n");
  EXPECT_FALSE(st.Exists("work"));
}

// The housekeeping modes end the run before the directories are looked at.
TEST(RunDriver, ModeWordsInAnyCase) {
  const struct {
    std::vector<std::string> args;
    const char* console;  // after the banner
  } cases[] = {
      {{"KOVRANCLOCK"}, ""},
      {{"kovranclock"}, ""},
      {{"KovranClock", "x"}, ""},
      {{"DELETIME", "30"}, "\nDone.\n"},
      {{"deletime", "30"}, "\nDone.\n"},
      {{"DeleTime", "30"}, "\nDone.\n"},
  };
  for (const auto& c : cases) {
    Station st;
    st.Remove("work");
    st.Remove("converted");
    RunResult r = st.Run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.console, std::string(kBanner) + c.console) << c.args[0];
    EXPECT_FALSE(st.Exists("work")) << c.args[0];
    EXPECT_FALSE(st.Exists("converted")) << c.args[0];
  }
}

TEST(RunDriver, MakesMissingDirectories) {
  for (const char* mode : {"msg.txt", "INQUIRYFILE", "inquiryfile"}) {
    Station st;
    st.Remove("work");
    st.Remove("converted");
    st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "NOFILE.ZIP", "hello"});
    RunResult r = st.Run({mode});
    std::string expected = std::string(kBanner) + "\nMake working directory...\n" +
                           "\nMake converted directory...\n";
    EXPECT_EQ(StartsWith(r.console, expected.size()), expected) << mode;
    EXPECT_EQ(st.List("work"), std::vector<std::string>()) << mode;
    EXPECT_EQ(st.List("converted"), std::vector<std::string>()) << mode;
    if (mode[0] == 'm') {
      EXPECT_NE(r.status, 30) << mode;
    } else {
      // INQUIRYFILE without its file: refused only after the directories
      // were made and the mail file was selected.
      EXPECT_EQ(r.status, 30) << mode;
      EXPECT_EQ(r.console, expected + "\nMissing parameters.\n") << mode;
    }
  }
}

TEST(RunDriver, FindsDirectoriesInAnyCaseAndPathForm) {
  Station probe;
  std::string dosDir = "C:" + probe.dir();
  for (char& c : dosDir) {
    if (c == '/') c = '\\';
  }
  const struct {
    std::string workDir, convertedDir;
  } cases[] = {
      {"WORK/", "Converted"},
      {"./work", "./CONVERTED/"},
      {probe.dir() + "/WORK/", probe.dir() + "/converted"},
      {dosDir + "\\WORK\\", dosDir + "\\CONVERTED"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> config = Station::DefaultConfig();
    config[3] = c.workDir;
    config[4] = c.convertedDir;
    probe.WriteConfig(config);
    RunResult r = probe.Run({"msg.txt"});
    EXPECT_EQ(r.console.find("Make "), std::string::npos) << c.workDir << "\n" << r.console;
    EXPECT_EQ(probe.List(""), (std::vector<std::string>{"KOVRAN.CFG", "converted/",
                                                        "download/", "mail/", "work/"}))
        << c.workDir;
  }
}

// A station configured with DOS paths, absolute or relative and in another
// case than the directories on disk, answers exactly as one configured with
// Linux paths, and adds no second directory of the same DOS name.
TEST(RunDriver, DosPathsServeAsLinuxPaths) {
  const std::vector<std::vector<std::string>> requests = {
      {"SP KOVRAN < USER1", "HELLO.TXT", "please"},
      {"SP KOVRAN < USER1", "MISSING.TXT", "please"},
  };
  for (const auto& request : requests) {
    RunResult expected;
    std::optional<std::string> expectedMail;
    for (int form = 0; form < 3; ++form) {
      Station st;
      std::string root = "C:" + st.dir();
      for (char& c : root) {
        if (c == '/') c = '\\';
      }
      std::vector<std::string> config = Station::DefaultConfig();
      if (form == 1) {
        config[1] = root + "\\DOWNLOAD";
        config[2] = root + "\\MAIL\\MAIL.IN";
        config[3] = root + "\\WORK";
        config[4] = root + "\\Converted\\";
      } else if (form == 2) {
        config[1] = "DOWNLOAD";
        config[2] = "MAIL\\MAIL.IN";
        config[3] = "C:WORK\\";
        config[4] = "CONVERTED";
      }
      st.WriteConfig(config);
      st.WriteFile("download/hello.txt", "hello world\r\n");
      // One time stamp for every station, so that the answers can be compared.
      struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, st.Path("download/hello.txt").c_str(), times, 0), 0);
      st.WriteMessage("msg.txt", request);
      RunResult r = st.Run({"msg.txt"});
      std::optional<std::string> mail = st.ReadFile("mail/MAIL.IN");
      std::string what = request[1] + " form " + std::to_string(form);
      ASSERT_TRUE(mail) << what << "\n" << r.console;
      EXPECT_EQ(st.List(""), (std::vector<std::string>{"KOVRAN.CFG", "converted/", "download/",
                                                       "mail/", "msg.txt", "work/"}))
          << what;
      EXPECT_EQ(st.List("mail"), std::vector<std::string>{"MAIL.IN"}) << what;
      if (form == 0) {
        expected = r;
        expectedMail = mail;
        EXPECT_EQ(r.status, 0) << what << "\n" << r.console;
        EXPECT_EQ(st.Mail().messages.size(), 1u) << what;
        continue;
      }
      EXPECT_EQ(r.status, expected.status) << what;
      EXPECT_EQ(r.console, expected.console) << what;
      EXPECT_EQ(mail, expectedMail) << what;
    }
  }
}

TEST(RunDriver, DirectoryThatCannotBeMade) {
  const struct {
    const char* what;
    std::string workDir, convertedDir;
    std::map<std::string, std::string> env;
    std::string console;
  } cases[] = {
      {"work dir is a plain file", "plain/", "converted/", {},
       "\nMake working directory...\n\nError, unable to create plain\n"},
      {"work dir in DOS form", "PLAIN\\", "converted/", {},
       "\nMake working directory...\n\nError, unable to create PLAIN\n"},
      {"missing parent", "work/", "none/deeper", {},
       "\nMake converted directory...\n\nError, unable to create none/deeper\n"},
      {"creation refused", "new\\", "converted\\", {{"KOVRAN_FAULTS", "makedir:1:EACCES"}},
       "\nMake working directory...\n\nError, unable to create new\n"},
      {"full disk on the second", "new1/", "new2/", {{"KOVRAN_FAULTS", "makedir:2:ENOSPC"}},
       "\nMake working directory...\n\nMake converted directory...\n"
       "\nError, unable to create new2\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> config = Station::DefaultConfig();
    config[3] = c.workDir;
    config[4] = c.convertedDir;
    Station st(config);
    st.WriteFile("plain", "not a directory");
    RunResult r = st.Run({"msg.txt"}, c.env);
    EXPECT_EQ(r.status, 30) << c.what;
    EXPECT_EQ(r.console, std::string(kBanner) + c.console) << c.what;
  }
}

// A second run waits while another holds KOVRAN.CFG.
TEST(RunDriver, SecondRunWaitsForTheFirst) {
  Station st;
  int fd = open(st.Path("KOVRAN.CFG").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  std::atomic<bool> done = false;
  RunResult r;
  std::thread run([&] {
    r = st.Run({"msg.txt"}, {{"KOVRAN_DEBUG", "config"}});
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done) << "the run did not wait for the lock";
  close(fd);
  run.join();
  EXPECT_NE(r.errors.find("bbsCall=TEST1"), std::string::npos) << r.errors;
}

// KOVRAN.CFG saved by rename while a run waits for the lock: the waiting run
// must then wait for a run that holds the new file, as any later run does.
TEST(RunDriver, LockFollowsAConfigurationSavedByRename) {
  Station st;
  st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "NOFILE.ZIP", "hello"});
  int before = open(st.Path("KOVRAN.CFG").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(before, 0);
  ASSERT_EQ(flock(before, LOCK_EX), 0);
  std::atomic<bool> done = false;
  RunResult r;
  std::thread run([&] {
    r = st.Run({"msg.txt"});
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // An editor saves the configuration: a new file renamed over the name.
  st.WriteFile("KOVRAN.NEW", *st.ReadFile("KOVRAN.CFG"));
  ASSERT_EQ(rename(st.Path("KOVRAN.NEW").c_str(), st.Path("KOVRAN.CFG").c_str()), 0);
  int after = open(st.Path("KOVRAN.CFG").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(after, 0);
  ASSERT_EQ(flock(after, LOCK_EX), 0);
  close(before);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done) << "the run went ahead while another held the new KOVRAN.CFG";
  close(after);
  run.join();
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(st.Mail().messages.size(), 1u);
}

// KOVRAN.CFG saved by rename while a run holds the lock: a run started after
// the save waits for the first all the same. The first run reads its message
// from a pipe, so it holds the lock until the test writes the message; its
// error reply must then come before that of the second.
TEST(RunDriver, RunAfterTheConfigurationWasSavedByRenameWaits) {
  Station st;
  ASSERT_EQ(mkfifo(st.Path("first.txt").c_str(), 0600), 0);
  st.WriteMessage("second.txt", {"SP KOVRAN < SYSOP", "NOFILE2.ZIP", "hello"});
  RunResult first, second;
  std::thread firstRun([&] { first = st.Run({"first.txt"}); });
  // Opening the writing end succeeds once kovran has opened the message,
  // with the lock taken.
  int pipeFd = -1;
  EXPECT_TRUE(WaitUntil([&] {
    pipeFd = open(st.Path("first.txt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return pipeFd >= 0;
  })) << "kovran never opened its message file";
  // An editor saves the configuration: a new file renamed over the name.
  st.WriteFile("KOVRAN.NEW", *st.ReadFile("KOVRAN.CFG"));
  ASSERT_EQ(rename(st.Path("KOVRAN.NEW").c_str(), st.Path("KOVRAN.CFG").c_str()), 0);

  std::atomic<bool> secondDone = false;
  std::thread secondRun([&] {
    second = st.Run({"second.txt"});
    secondDone = true;
  });
  bool waiting = false;
  EXPECT_TRUE(WaitUntil([&] {
    for (pid_t pid : ProcessesIn(st.dir())) waiting = waiting || WaitsForLock(pid);
    return waiting || secondDone;
  }));
  EXPECT_TRUE(waiting) << "the second run did not wait for the first";
  EXPECT_FALSE(secondDone) << "the second run went ahead beside the first";

  const char message[] = "SP KOVRAN < USER1\r\nNOFILE.ZIP\r\nhello\r\n";
  if (pipeFd >= 0) {
    EXPECT_EQ(write(pipeFd, message, sizeof message - 1), ssize_t(sizeof message - 1));
    close(pipeFd);
  }
  firstRun.join();
  secondRun.join();
  EXPECT_EQ(first.status, 0) << first.console;
  EXPECT_EQ(second.status, 0) << second.console;
  std::vector<std::string> receivers;
  for (const MailMessage& m : st.Mail().messages) receivers.push_back(m.sendLine);
  EXPECT_EQ(receivers, (std::vector<std::string>{"SP USER1 @ TEST1 < TEST1",
                                                 "SP SYSOP @ TEST1 < TEST1"}));
}

// The lock taken with the configuration is held to the end of the run, not
// only while KOVRAN.CFG is read. The message file is a pipe, so the run
// stops at the message until the test writes it.
TEST(RunDriver, HoldsTheLockWhileTheRequestRuns) {
  Station st;
  ASSERT_EQ(mkfifo(st.Path("msg.txt").c_str(), 0600), 0);
  int cfg = open(st.Path("KOVRAN.CFG").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(cfg, 0);
  RunResult r;
  std::thread run([&] { r = st.Run({"msg.txt"}); });
  // Opening the writing end succeeds once kovran has opened the message.
  int pipeFd = -1;
  for (int i = 0; i < 1000 && pipeFd < 0; ++i) {
    pipeFd = open(st.Path("msg.txt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (pipeFd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (pipeFd >= 0) {
    int locked = flock(cfg, LOCK_EX | LOCK_NB);
    int error = errno;
    EXPECT_NE(locked, 0) << "KOVRAN.CFG is not locked during the request";
    if (locked != 0) {
      EXPECT_EQ(error, EWOULDBLOCK);
    }
    const char message[] = "SP KOVRAN < USER1\r\nNOFILE.ZIP\r\nhello\r\n";
    EXPECT_EQ(write(pipeFd, message, sizeof message - 1), ssize_t(sizeof message - 1));
    close(pipeFd);
  } else {
    ADD_FAILURE() << "kovran never opened its message file";
  }
  run.join();
  EXPECT_EQ(flock(cfg, LOCK_EX | LOCK_NB), 0) << "the lock outlived the run";
  close(cfg);
  EXPECT_NE(r.status, 30) << r.console;
}

// A mistyped fault setting is named, not silently dropped.
TEST(RunDriver, MalformedFaultSettingsAreNamed) {
  Station st;
  st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "NOSUCH.TXT", "hello"});
  RunResult r = st.Run({"msg.txt"},
                       {{"KOVRAN_FAULTS", "bogus:1:EIO,open:x:EIO,open:1:ENOPE,open:0:EIO"}});
  EXPECT_EQ(r.errors,
            "KOVRAN_FAULTS: ignored entry \"bogus:1:EIO\"\n"
            "KOVRAN_FAULTS: ignored entry \"open:x:EIO\"\n"
            "KOVRAN_FAULTS: ignored entry \"open:1:ENOPE\"\n"
            "KOVRAN_FAULTS: ignored entry \"open:0:EIO\"\n");
  EXPECT_EQ(r.console.find("Unable to open KOVRAN.CFG"), std::string::npos) << r.console;
}

}  // namespace

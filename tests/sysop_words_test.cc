// The sysop's words of the real kovran: --help, --version, --check and
// --status, each the only argument, print no banner and change nothing; the
// --help and --version of kovdesk and kovfeed; and the warning for a
// KOVRAN_EOL value that is not understood.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "codec/metafile.h"
#include "codec/tables.h"
#include "tests/code_part_message.h"
#include "tests/message_base.h"
#include "tests/station.h"

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(SysopWords, HelpAndVersion) {
  Station st;
  auto before = SnapshotOf(st);
  RunResult version = st.Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.console, "kovran 1.32b\n");
  RunResult help = st.Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.console.rfind("Usage: kovran MESSAGE-FILE", 0), 0u) << help.console;
  for (const char* part :
       {"KOVRANCLOCK", "DELETIME DAYS", "INQUIRYFILE FILE", "--check", "--status",
        "KOVRAN_EOL", "KOVRAN_LOCK_WAIT", "KOVRAN_DEBUG", "\n  0 ", "\n  1 ", "\n  30 ",
        "\n  229 ", "\n  231 ", "\n  255 "}) {
    EXPECT_TRUE(Has(help.console, part)) << part;
  }
  EXPECT_EQ(version.errors + help.errors, "");
  EXPECT_EQ(SnapshotOf(st), before);

  // Without KOVRAN.CFG too: the words need none.
  st.Remove("KOVRAN.CFG");
  EXPECT_EQ(st.Run({"--version"}).status, 0);
  EXPECT_EQ(st.Run({"--help"}).status, 0);
}

// Only the exact words as the only argument; everything else is a message
// file.
TEST(SysopWords, OtherCommandLinesAreMessageFiles) {
  const std::vector<std::vector<std::string>> lines = {
      {"--HELP"},    {"--help", "x"},    {"-h", "x"},   {"-H"}, {"-v"},
      {"--Version"}, {"--check", "now"}, {"--status "}, {"-V", "x"}};
  for (const auto& args : lines) {
    Station st;
    RunResult r = st.Run(args);
    EXPECT_EQ(r.status, 30) << args[0];
    EXPECT_EQ(r.console, std::string(kBanner) + "\nUnable to open argument file.\n")
        << args[0];
  }
}

// -h and -V alone, with nothing of that name in the directory, are --help
// and --version (a message file of that name: below).
TEST(SysopWords, ShortFormsOfHelpAndVersion) {
  Station st;
  const std::string help = st.Run({"--help"}).console;
  const std::string version = st.Run({"--version"}).console;
  auto before = SnapshotOf(st);
  for (const auto& [word, console] :
       {std::pair<std::string, std::string>{"-h", help}, {"-V", version}}) {
    RunResult r = st.Run({word});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.console, console) << word;
    EXPECT_EQ(r.errors, "") << word;
  }
  EXPECT_EQ(SnapshotOf(st), before);
  st.Remove("KOVRAN.CFG");
  EXPECT_EQ(st.Run({"-h"}).console, help);
  EXPECT_EQ(st.Run({"-V"}).status, 0);
}

// A message file that is not there and whose name begins with "-" was meant
// as an option: standard error says so, beside the message and status of a
// missing message file.
TEST(SysopWords, AnArgumentLikeAnOptionThatIsNoFile) {
  const std::string unknown =
      "kovran: unknown option; `kovran --help` lists the call forms\n";
  const struct {
    std::vector<std::string> args;
    bool told;
  } cases[] = {
      {{"-x"}, true},          {{"--hlep"}, true},     {{"-"}, true},
      {{"--"}, true},          {{"-h", "x"}, true},    {{"--HELP"}, true},
      {{"--status "}, true},   {{"-x", "-h"}, true},   {{"nofile.txt"}, false},
      {{"x-y"}, false},        {{"work/-x"}, false},
  };
  for (const auto& c : cases) {
    Station st;
    RunResult r = st.Run(c.args);
    EXPECT_EQ(r.status, 30) << c.args[0];
    EXPECT_EQ(r.console, std::string(kBanner) + "\nUnable to open argument file.\n")
        << c.args[0];
    EXPECT_EQ(r.errors, c.told ? unknown : "") << c.args[0];
  }
  // A file of such a name is a message file, also one named -h or -V.
  for (const char* name : {"-x", "-h", "-V"}) {
    Station st;
    st.WriteFile("download/FOO.TXT", "hello\r\n");
    st.WriteMessage(name, {"SP KOVRAN < USER1", "FOO.TXT", "hi"});
    RunResult r = st.Run({name});
    EXPECT_EQ(r.status, 0) << name << r.console;
    EXPECT_EQ(r.console.rfind(kBanner, 0), 0u) << name << r.console;
    EXPECT_EQ(r.errors, "") << name;
    EXPECT_EQ(st.Mail().messages.size(), 1u) << name;
  }
}

// Every line of a help text fits a terminal of 80 columns.
std::string LineOver79(const std::string& text) {
  // Returns the first line that is too long, or "" when there is none. The line break is not
  // counted, so a line of exactly 79 bytes passes and one of 80 is returned.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line break is measured too; start then becomes size + 1, which ends
    // the loop.
    if (end == std::string::npos) end = text.size();
    if (end - start > 79) return text.substr(start, end - start);
    start = end + 1;
  }
  return "";
}

TEST(SysopWords, DeskAndFeedHelpAndVersion) {
  const struct {
    const char* program;
    const char* version;
    const char* usage;  // the first line
    std::vector<std::string> parts;
  } cases[] = {
      {KOVDESK_BIN,
       "kovdesk 1.00\n",
       "Usage: kovdesk                   review the error reports that kovran\n",
       {"KOVRAN.CFG", "ERRORS.BIG", "ERRORS.NEW", "MAIL.LCK", "KOVRAN_EOL",
        "KOVRAN_LOCK_WAIT", "TMPDIR", "F10", "Escape", "\n  0 ", "\n  1 "}},
      {KOVFEED_BIN,
       "kovfeed 1.30\n",
       "Usage: kovfeed OUTFILE [/k]      append the host's messages stored since the\n",
       {"INIT.SRV", "DIRMES.SYS", "M_FILTER.SYS", "KOVFEED.NBR", "KOVFEED.TMP",
        "KOVFEED_HOSTCONF", "KOVFEED_RECORD", "KOVRAN_EOL", "\n  0 ", "\n  1 ", "\n  2 ",
        "\n  4 "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    Station st;
    st.WriteFile("work/ERRORS.BIG", "");
    // kovran holds its run lock: neither word may wait for it.
    int cfg = open(st.Path("KOVRAN.CFG").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(cfg, 0);
    ASSERT_EQ(flock(cfg, LOCK_EX), 0);
    auto before = SnapshotOf(st);
    RunResult version = st.Run({"--version"}, {}, c.program);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.console, c.version);
    RunResult help = st.Run({"--help"}, {}, c.program);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.console.substr(0, help.console.find('\n') + 1), c.usage)
        << help.console;
    for (const std::string& part : c.parts) {
      EXPECT_TRUE(Has(help.console, part)) << part;
    }
    EXPECT_EQ(LineOver79(help.console), "");
    EXPECT_EQ(version.errors + help.errors, "");
    EXPECT_EQ(SnapshotOf(st), before);
    close(cfg);
  }
  for (const char* program : {KOVRAN_BIN, KOVDESK_BIN, KOVFEED_BIN}) {
    Station st;
    EXPECT_EQ(LineOver79(st.Run({"--help"}, {}, program).console), "") << program;
  }
}

// Only the exact words as the only argument; every other command line
// starts the desk or the scan.
TEST(SysopWords, DeskAndFeedOtherCommandLines) {
  // The desk gets as far as its terminal check and ends there with status 1, which shows that the
  // arguments were not taken for one of the words.
  const std::string deskEnd =
      "\nKOVDESK 1.00 - error report desk of kovran, by the kovran authors\n"
      "kovdesk needs a terminal of at least 80 columns and 20 rows.\n\n";
  // The last row joins two valid words: together they are no longer the only argument, so neither
  // counts.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--HELP"}, {"--help", "x"}, {"-h"}, {"--version", "--help"}}) {
    Station st;
    RunResult r = st.Run(args, {}, KOVDESK_BIN);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.console, deskEnd) << args[0];
  }
  // Beside another argument the word is the output file.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help", "/k"}, {"--version", "x"}, {"--HELP"}}) {
    Station st;
    MessageBase base(st);
    // The base has to be written before the run, since the scan is pointed to it through
    // base.Env().
    base.Write();
    RunResult r = st.Run(args, base.Env(), KOVFEED_BIN);
    EXPECT_EQ(r.status, 0) << args[0] << r.console;
    EXPECT_EQ(r.console.rfind("\nKOVFEED 1.30 - ", 0), 0u) << r.console;
    // ReadFile gives an optional, and one without a value is not equal to "", so this also proves
    // that a file named like the word was created.
    EXPECT_EQ(st.ReadFile(args[0]), "") << args[0];
  }
}

TEST(SysopWords, CheckOfASoundStation) {
  Station st;
  auto before = SnapshotOf(st);
  RunResult r = st.Run({"--check"});
  EXPECT_EQ(r.status, 0) << r.console;
  for (const char* line :
       {"KOVRAN.CFG: read; BBS call TEST1, reports to SYSOP\n",
        "Download directory 1 download/: exists\n",
        "Working directory work/: exists, writable\n",
        "Converted directory converted/: exists, writable\n",
        "Mail directory mail/: exists, writable\n", "Import lock mail/MAIL.LCK: none\n",
        "Users not listed: may download\n",
        "User SYSOP: level 2, sysop: may download and redirect\n",
        "User USER1: level 1, may download\n", "User NODL: level 0, may not download\n",
        "kovran --check: no problem found, 0 warnings (status 0)\n"}) {
    EXPECT_TRUE(Has(r.console, line)) << line << r.console;
  }
  EXPECT_FALSE(Has(r.console, "KOVRAN 1.32b")) << "no banner";
  EXPECT_EQ(SnapshotOf(st), before);
}

// One station to set up and what --check must say about it. The loop applies the fields in the
// order config, removeDirs, lock, and only then takes the snapshot.
struct CheckCase {
  const char* what;
  std::vector<std::string> config;  // empty: the default
  std::vector<std::string> removeDirs;
  std::string lock;  // bytes of mail/MAIL.LCK; empty: none
  // 1 as soon as one problem would end a run; warnings alone leave it at 0.
  int status;
  // Pieces of the output, with the age of a lock written as "N s old".
  std::vector<std::string> lines;
};

TEST(SysopWords, CheckFindsWhatEndsARun) {
  std::vector<std::string> dotWork = Station::DefaultConfig();
  dotWork[3] = "./";
  std::vector<std::string> mailWork = Station::DefaultConfig();
  mailWork[3] = "mail/";
  std::vector<std::string> deepWork = Station::DefaultConfig();
  deepWork[3] = "nowhere/work/";
  std::vector<std::string> twice = Station::DefaultConfig();
  twice.push_back("USER1 0");
  std::vector<std::string> placeholder = Station::DefaultConfig();
  placeholder[0] = "mybbs";
  const CheckCase cases[] = {
      {"mail directory missing",
       {},
       {"mail"},
       "",
       1,
       {"Mail directory mail/: missing; kovran never creates it: a run ends with status "
        "231\n",
        "kovran --check: 1 problem: a run would fail (status 1)\n"}},
      {"directories missing that a run creates",
       {},
       {"work", "converted"},
       "",
       0,
       {"Working directory work/: missing, created on the first run\n",
        "Converted directory converted/: missing, created on the first run\n"}},
      {"a working directory whose parent is missing",
       deepWork,
       {},
       "",
       1,
       {"Working directory nowhere/work/: missing and cannot be created (its parent is "
        "missing "
        "or not writable): a run ends with status 30\n"}},
      {"a live import lock",
       {},
       {},
       std::to_string(getpid()),
       1,
       {"Import lock mail/MAIL.LCK: process " + std::to_string(getpid()) +
        ", N s old, live"}},
      {"a stale import lock",
       {},
       {},
       "999999999",
       0,
       {"Import lock mail/MAIL.LCK: process 999999999, N s old, stale: the next run "
        "removes "
        "it\n"}},
      {"working directory beside KOVRAN.CFG",
       dotWork,
       {},
       "",
       0,
       {"Warning: the working directory is the current directory, beside KOVRAN.CFG\n",
        "kovran --check: no problem found, 1 warning (status 0)\n"}},
      {"working directory in the mail directory",
       mailWork,
       {},
       "",
       1,
       {"Working directory mail/: the same directory as the mail directory mail/: kovran "
        "DELETIME would delete the host's mail files; give option 4 a directory of its "
        "own\n"}},
      {"the installed example's call",
       placeholder,
       {},
       "",
       0,
       {"KOVRAN.CFG: read; BBS call MYBBS, reports to SYSOP\n",
        "Warning: the BBS call MYBBS is the example's placeholder: write this BBS's call "
        "in option 1\n",
        "kovran --check: no problem found, 1 warning (status 0)\n"}},
      {"a user listed twice",
       twice,
       {},
       "",
       0,
       {"User USER1: level 0, may not download (listed before: this line does not "
        "count)\n"}},
  };
  for (const CheckCase& c : cases) {
    Station st(c.config.empty() ? Station::DefaultConfig() : c.config);
    for (const std::string& dir : c.removeDirs) st.Remove(dir);
    if (!c.lock.empty()) st.WriteFile("mail/MAIL.LCK", c.lock);
    auto before = SnapshotOf(st);
    RunResult r = st.Run({"--check"}, {{"KOVRAN_LOCK_WAIT", "1"}});
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.console;
    // The age of a lock depends on how long the run took to start.
    const std::string console =
        std::regex_replace(r.console, std::regex("[0-9]+ s old"), "N s old");
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(Has(console, line)) << c.what << ": " << line << "\n" << r.console;
    }
    EXPECT_EQ(SnapshotOf(st), before) << c.what;
  }
}

// Every line after the options that gives no rights is named, with why;
// the status stays that of the station.
TEST(SysopWords, CheckWarnsOfUserLinesItCannotRead) {
  std::string config;
  for (const std::string& line : Station::DefaultConfig()) config += line + "\r\n";
  config += "USER2\r\nUSER3 two\r\n   \r\nDL1ABCD 1\r\nUSER4 1 may download\r\n"
            "# a comment\r\n\r\nBELL\a 1\r\n" +
            std::string(1100, 'L') + "\r\nLAST 1";
  Station st;
  st.WriteFile("KOVRAN.CFG", config);
  RunResult r = st.Run({"--check"});
  EXPECT_EQ(r.status, 0) << r.console;
  const std::string passed = ": not a call and a level, it gives no rights\n";
  std::string warnings;
  for (size_t at = 0; (at = r.console.find("Warning: ", at)) != std::string::npos;) {
    size_t end = r.console.find('\n', at) + 1;
    warnings += r.console.substr(at, end - at);
    at = end;
  }
  EXPECT_EQ(warnings,
            "Warning: user line \"USER2\"" + passed +
                "Warning: user line \"USER3 two\"" + passed +
                "Warning: user line \"   \"" + passed +
                "Warning: user line \"DL1ABCD 1\"" + passed +
                "Warning: user line \"BELL? 1\"" + passed +
                "Warning: user line \"" + std::string(40, 'L') +
                "...\": longer than 1,023 characters, it gives no rights\n"
                "Warning: user line \"LAST 1\": the last line of KOVRAN.CFG has no line "
                "end, it is not read; end the file with a line end\n")
      << r.console;
  EXPECT_TRUE(Has(r.console, "User USER4: level 1, may download\n")) << r.console;
  EXPECT_TRUE(Has(r.console, "kovran --check: no problem found, 7 warnings (status 0)\n"))
      << r.console;
}

// KOVRAN.CFG is read as a run reads it: the same message and status 30.
TEST(SysopWords, CheckAndStatusOfABadConfiguration) {
  std::vector<std::string> config = Station::DefaultConfig();
  // Index 6 is the line that kovran counts as option 7, since its message counts from 1. It has
  // two numbers here, where StatusTest gives three.
  config[6] = "100 100";
  for (const char* word : {"--check", "--status"}) {
    Station st(config);
    RunResult r = st.Run({word});
    EXPECT_EQ(r.status, 30) << word;
    // The whole output is compared, so a banner or the start of a report before the message would
    // fail.
    EXPECT_EQ(r.console, "\nIncorrect option number 7 in KOVRAN.CFG\n") << word;
    st.Remove("KOVRAN.CFG");
    r = st.Run({word});
    EXPECT_EQ(r.status, 30) << word;
    EXPECT_EQ(r.console, "\nUnable to open KOVRAN.CFG file.\n") << word;
  }
}

class StatusTest : public ::testing::Test {
 protected:
  void Send(const TestPart& p) {
    RunResult r =
        st_.Run({st_.WriteMessage("msg.txt", CodePartMessage(p, {.from = "USER1"}))});
    ASSERT_EQ(r.status, 0) << r.console;
  }

  // The station takes its configuration when it is constructed, so the changed lines have to be
  // ready in the initializer; SetUp would be too late.
  Station st_{[] {
    std::vector<std::string> config = Station::DefaultConfig();
    config[6] = "0 0 0";  // every error request is withheld in ERRORS.BIG
    return config;
  }()};
};

TEST_F(StatusTest, WhatWaits) {
  RunResult empty = st_.Run({"--status"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(
      empty.console,
      "Working directory work/\nWaiting for parts: none\nWaiting for corrections: none\n"
      "Withheld error reports in ERRORS.BIG: 0\nQueued mail: none\n");

  // Two of the three parts of foo.
  std::string data(3 * kPartSize - 100, 'f');
  auto foo = EncodeForTest(data, "foo", "bin");
  ASSERT_EQ(foo.size(), 3u);
  Send(foo[0]);
  Send(foo[2]);
  // bar in two parts, five code lines of part 2 lost: a metafile, a withheld
  // error request and a report to the sysop.
  auto bar = EncodeForTest(std::string(2 * kPartSize - 7, 'b'), "bar", "bin");
  bar[1].lines.erase(bar[1].lines.begin() + TestPart::Code(3),
                     bar[1].lines.begin() + TestPart::Code(8));
  Send(bar[0]);
  Send(bar[1]);
  ASSERT_TRUE(st_.Exists("work/bar.7mf"));
  st_.WriteFile("mail/MAIL.003", "0123456789");
  // Files the status passes over: a metafile without an index, a part
  // without a header.
  st_.WriteFile("work/junk.7mf", "no index here");
  st_.WriteFile("work/odd.p02", "SP KOVRAN < X\r\nODD.P02\r\n\r\nno header\r\n");

  auto before = SnapshotOf(st_);
  RunResult r = st_.Run({"--status"});
  EXPECT_EQ(r.status, 0);
  const std::string mailIn =
      "Queued mail: mail/MAIL.IN, " +
      std::to_string(st_.ReadFile("mail/MAIL.IN").value_or("").size()) + " bytes\n";
  // The files were written a moment ago; how many seconds have passed since
  // depends on the machine, so the count of seconds is not compared.
  EXPECT_EQ(std::regex_replace(r.console, std::regex("[0-9]+ s old"), "N s old"),
            "Working directory work/\n"
            "Parts kept: BAR, 2 of 2 parts, newest N s old\n"
            "Waiting for parts: FOO, 2 of 3 parts, missing part 2, newest N s old\n"
            "Waiting for parts: odd, 1 of ? parts, newest N s old\n"
            "Waiting for corrections: bar.7mf, 5 lines missing, N s old\n"
            "Withheld error reports in ERRORS.BIG: 1\n" +
                mailIn + "Queued mail: mail/MAIL.003, 10 bytes\n");
  EXPECT_EQ(SnapshotOf(st_), before);

  st_.SetAge("work/FOO.P03", 3 * 86400);
  st_.SetAge("work/FOO.P01", 3 * 3600);
  st_.SetAge("work/bar.7mf", 10 * 60);
  r = st_.Run({"--status"});
  EXPECT_TRUE(Has(r.console,
                  "Waiting for parts: FOO, 2 of 3 parts, missing part 2, newest 3 h old\n"))
      << r.console;
  EXPECT_TRUE(
      Has(r.console, "Waiting for corrections: bar.7mf, 5 lines missing, 10 min old\n"))
      << r.console;
}

// --status counts the missing lines of a metafile by the index the
// correction reads: an index that a correction would refuse (its count
// differs from its runs, or its lines per part are 0) waits for nothing.
TEST(StatusIndex, OnlyAnIndexTheCorrectionAcceptsIsShown) {
  Station st;
  auto metafile = [&](const std::string& name, int32_t count, uint16_t linesPerPart) {
    MetaIndex index;
    index.name = index.longName = "x.bin";
    index.size = 200;
    index.linesPerPart = linesPerPart;
    index.SetMissing(1);
    index.SetMissing(2);
    index.missingCount = count;
    st.WriteFile("work/" + name, std::string(200, 'x') + MetaIndexBytes(index));
  };
  metafile("good.7mf", 2, 80);
  metafile("count.7mf", 3, 80);
  metafile("perpart.7mf", 2, 0);
  RunResult r = st.Run({"--status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Has(r.console, "Waiting for corrections: good.7mf, 2 lines missing, "))
      << r.console;
  EXPECT_FALSE(Has(r.console, "count.7mf")) << r.console;
  EXPECT_FALSE(Has(r.console, "perpart.7mf")) << r.console;
}

// What each waiting transfer lacks, one line each: the numbers of the parts
// that have not come (runs of numbers as first-last), the lines a metafile
// misses, and a mark on what has waited longer than a day.
TEST(Status, WhatEachWaitingTransferLacks) {
  const std::string kDay = "; waiting over a day";
  struct Part {
    int number;
    long age;  // seconds
  };
  const struct {
    const char* what;
    int total;  // parts of the file; 0: the parts have no header
    std::vector<Part> parts;
    int32_t missingLines;  // > 0: a metafile bar.7mf of this many
    long metaAge;
    std::string line;
  } cases[] = {
      {"one part missing", 3, {{1, 0}, {3, 0}}, 0, 0,
       "Waiting for parts: FOO, 2 of 3 parts, missing part 2, newest N s old"},
      {"runs of parts missing", 10, {{1, 0}, {4, 0}, {5, 0}, {6, 0}, {9, 0}}, 0, 0,
       "Waiting for parts: FOO, 5 of 10 parts, missing parts 2-3 7-8 10, newest N s old"},
      {"first and last missing", 5, {{2, 0}}, 0, 0,
       "Waiting for parts: FOO, 1 of 5 parts, missing parts 1 3-5, newest N s old"},
      {"all there", 2, {{1, 0}, {2, 0}}, 0, 0,
       "Parts kept: FOO, 2 of 2 parts, newest N s old"},
      {"newest part older than a day", 3, {{1, 4 * 86400}, {3, 2 * 86400}}, 0, 0,
       "Waiting for parts: FOO, 2 of 3 parts, missing part 2, newest 2 days old" + kDay},
      {"a newer part within the day", 3, {{1, 4 * 86400}, {3, 23 * 3600}}, 0, 0,
       "Waiting for parts: FOO, 2 of 3 parts, missing part 2, newest 23 h old"},
      {"no header", 0, {{2, 0}}, 0, 0, "Waiting for parts: FOO, 1 of ? parts, newest N s old"},
      {"metafile", 0, {}, 5, 0, "Waiting for corrections: bar.7mf, 5 lines missing, N s old"},
      {"old metafile", 0, {}, 1, 3 * 86400,
       "Waiting for corrections: bar.7mf, 1 line missing, 3 days old" + kDay},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    auto foo = EncodeForTest(TestData(size_t(std::max(c.total, 1)) * kPartSize - 10), "foo",
                             "bin");
    for (const Part& p : c.parts) {
      char name[16];
      std::snprintf(name, sizeof name, "work/FOO.P%02X", p.number);
      std::string text = CrLf("SP KOVRAN < USER1\n" + std::string(name + 5) + "\n\n");
      text += c.total > 0 ? foo[size_t(p.number - 1)].Text() : "no header\r\n";
      st.WriteFile(name, text);
      st.SetAge(name, p.age);
    }
    if (c.missingLines > 0) {
      MetaIndex index;
      index.name = index.longName = "bar.bin";
      index.size = 5000;
      index.linesPerPart = kLinesPerPart;
      for (int32_t line = 0; line < c.missingLines; ++line) index.SetMissing(line + 7);
      index.missingCount = c.missingLines;
      st.WriteFile("work/bar.7mf", std::string(size_t(index.size), 'b') + MetaIndexBytes(index));
      st.SetAge("work/bar.7mf", c.metaAge);
    }
    RunResult r = st.Run({"--status"});
    EXPECT_EQ(r.status, 0);
    const std::string console =
        std::regex_replace(r.console, std::regex("[0-9]+ s old"), "N s old");
    EXPECT_TRUE(Has(console, "\n" + c.line + "\n")) << console;
  }
}

TEST(EolSetting, UnknownValueIsToldOncePerRun) {
  // LF and CRLF are known in upper, lower and mixed case, and an empty value counts as not set. CR
  // alone is unknown.
  const struct {
    const char* value;
    bool warned;
  } cases[] = {{"unix", true},  {"CR", true},    {"lf", false}, {"LF", false},
               {"crlf", false}, {"CrLf", false}, {"", false}};
  for (const auto& c : cases) {
    Station st;
    st.WriteFile("download/FOO.TXT", "hello\r\n");
    st.WriteMessage("msg.txt", {"SP KOVRAN < USER1", "FOO.TXT", "hi"});
    RunResult r = st.Run({"msg.txt"}, {{"KOVRAN_EOL", c.value}});
    EXPECT_EQ(r.status, 0) << c.value;
    // The whole error output is compared, so a warning printed twice in one run would fail as
    // well.
    EXPECT_EQ(r.errors, c.warned ? "kovran: KOVRAN_EOL=" + std::string(c.value) +
                                       " unknown, CR LF used\n"
                                 : "")
        << c.value;
    if (c.warned) {
      // The mail is that of a run without the setting, byte for byte.
      std::optional<std::string> mail = st.ReadFile("mail/MAIL.IN");
      // The first mail is kept in memory and its file removed, so that the file compared
      // afterwards holds the second run's mail alone.
      st.Remove("mail/MAIL.IN");
      ASSERT_EQ(st.Run({"msg.txt"}).status, 0);
      EXPECT_EQ(mail, st.ReadFile("mail/MAIL.IN")) << c.value;
    }
  }
}

}  // namespace

namespace {

// The annotated example configuration that is installed beside the manual
// pages is a configuration kovran reads.
TEST(SysopWords, InstalledExampleConfigurationReads) {
  Station st;
  std::ifstream in(std::string(KOV_SOURCE_DIR) + "/doc/KOVRAN.CFG.example",
                   std::ios::binary);
  std::string example((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(example.empty());
  st.WriteFile("KOVRAN.CFG", example);
  RunResult r = st.Run({"--check"});
  EXPECT_NE(r.status, 30) << r.console;
  EXPECT_EQ(r.console.rfind("KOVRAN.CFG: read; BBS call MYBBS, reports to SYSOP\n", 0),
            0u)
      << r.console;
  EXPECT_TRUE(Has(r.console, "Download directory 2 /srv/kovran/more/: ")) << r.console;
  EXPECT_TRUE(Has(r.console, "User DL1ABC: level 1, may download\n")) << r.console;
  EXPECT_TRUE(Has(r.console,
                  "Warning: the BBS call MYBBS is the example's placeholder: write this "
                  "BBS's call in option 1\n"))
      << r.console;
  EXPECT_FALSE(Has(r.console, "Warning: user line")) << r.console;
}

}  // namespace

// kovfeed as the sysop's scheduler runs it: a message base of the host in a
// test station, the real program, and the exact console text, output file,
// KOVFEED.NBR and DIRMES.SYS it leaves, for both record layouts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "common/log_socket_for_test.h"
#include "common/temp_dir_for_test.h"
#include "tests/message_base.h"
#include "tests/station.h"

namespace {

// Most tests compare the whole console text with ==, so each blank line and space here counts. It
// is expected on failing runs too, even before the usage text of a run without arguments.
constexpr std::string_view kFeedBanner =
    "\nKOVFEED 1.30 - 7PLUS message-directory scanner for KOVRAN, by the kovran "
    "authors\n\n";
// Expected when KOVFEED.NBR is missing and also when its contents cannot be parsed. It comes
// before the setup errors, since the number is read first; a run without arguments ends before
// that and does not print it.
constexpr std::string_view kNoStateWarning =
    "WARNING!!!!!!   Error opening or reading KOVFEED.NBR\n"
    "7Plus extraction start from the first message.\n\n\n";

// Runs the program with the caller's variables plus those of the message base. emplace leaves an
// existing key alone, so a value given by the test wins over the one from base.Env().
RunResult Feed(const Station& st, const MessageBase& base, std::vector<std::string> args,
               std::map<std::string, std::string> env = {}) {
  for (const auto& [key, value] : base.Env()) env.emplace(key, value);
  return st.Run(args, env, KOVFEED_BIN);
}

// Numbers are 64-bit here, so that the one after the largest message
// number (2^31) comes out right also where long has 32 bits.
std::string LastScanLine(int64_t number) {
  char line[160];
  // For 2147483647 the second number must read 2147483648. The addition is done after the cast to
  // long long, so it does not wrap.
  std::snprintf(line, sizeof line,
                "Last scanned message: %lld     7Plus extraction start "
                "from message: %lld\n\n",
                static_cast<long long>(number), static_cast<long long>(number) + 1);
  return line;
}

// The counters and the next number at the end of a run.
std::string Summary(long scanned, long extracted, long killed, int64_t next,
                    bool kill = false) {
  char text[256];
  // snprintf returns the length without the terminator, so each later piece starts on the
  // terminator of the one before. The offset is used unchecked, which relies on the pieces fitting
  // into 256 bytes together; enlarge the buffer when adding lines.
  int n = std::snprintf(text, sizeof text,
                        "\nScanned message: %06ld\n7Plus extracted: %06ld\n", scanned,
                        extracted);
  // The killed counter is printed just for runs with the kill option, even when it is zero. A test
  // that passes /k must therefore set kill, or the whole console comparison fails.
  if (kill)
    n += std::snprintf(text + n, sizeof text - n, "7Plus killed   : %06ld\n", killed);
  std::snprintf(text + n, sizeof text - n,
                "\nNext 7Plus extraction from message: %08lld\n",
                static_cast<long long>(next));
  return text;
}

// The console line for one message. The mark is padded or cut to 8 characters and the title cut to
// 62, so Note("Read", 17, "FOO.P01") gives "Read    :00000017 FOO.P01". The views are copied into
// strings because %s needs a terminator.
std::string Note(std::string_view mark, long number, std::string_view title) {
  char text[160];
  std::snprintf(text, sizeof text, "%-8.8s:%08ld %.62s\n", std::string(mark).c_str(),
                number, std::string(title).c_str());
  return text;
}

// The exact bytes the program writes, CR LF included: 19 becomes "KOVFEED Last scan: 00000019".
// The sign counts towards the width of 8, so -5000000 fills it without a leading zero.
std::string StateFile(long number) {
  char text[64];
  std::snprintf(text, sizeof text, "KOVFEED Last scan: %08ld\r\n", number);
  return text;
}

// The parts of a small file, as the host stores them in message files.
const std::vector<TestPart>& Parts() {
  // Encoded once and shared by the tests of the process. The tests use indexes 0 to 2, so the
  // data, 14780 bytes, must stay large enough to give three parts.
  static const std::vector<TestPart> parts = [] {
    return EncodeForTest(TestData(3 * 4960 - 100, 7), "foo", "zip");
  }();
  return parts;
}

// The text of a message file: a routing line, an empty line, the optional user text, then the
// part. The index counts from zero, so PartFile(0) holds part 1. Equal arguments give equal bytes,
// which lets tests use it both to store a message and to build the expected output.
std::string PartFile(int index, std::string_view before = "") {
  return MessageText({"R:240101/1200Z @:DB0ABC.#BAY.DEU.EU", ""}) + std::string(before) +
         Parts()[index].Text();
}

// What kovfeed appends for a message whose file holds |file|.
std::string Copied(const HostMessage& m, std::string_view bbs, std::string_view file) {
  // For the message of WriteOnePart the head is an empty line, "SB ALL @ DB0ABC < DL1ABC" and
  // "FOO.P01". The mailbox call is a parameter of its own because the program may shorten the
  // stored field or put the station's call in its place.
  std::string head = "\nS";
  head += m.type;
  head += " " + m.to + " @ " + std::string(bbs) + " < " + m.from + "\n" + m.title + "\n";
  std::string body(file);
  // The file's line ends are read as text and written as the mail files have them.
  std::string plain;
  // Drops a CR just where an LF follows, so that CrLf below starts from plain line feeds. A lone
  // CR is kept as content.
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
    plain += body[i];
  }
  // The line feed before /EX is added however the file ends, so the end mark stands on a line of
  // its own.
  return CrLf(head + plain + "\n/EX\n");
}

// A base of one bulletin, message 8, that holds part 1.
HostMessage WriteOnePart(MessageBase& base) {
  // The fields are type, status, number, addressee, sender, mailbox and title. The record is
  // returned so that the caller can pass it to Copied. FeedLog also depends on the number 8,
  // through its "next scan from message 9".
  HostMessage m{'B', 'N', 8, "ALL", "DL1ABC", "DB0ABC", "FOO.P01"};
  base.Add(m, PartFile(0));
  base.Write();
  return m;
}

// Compares file contents; on a difference shows where, not the whole file.
::testing::AssertionResult SameBytes(const std::optional<std::string>& actual,
                                     const std::string& expected) {
  // A missing file is reported apart from an empty one, as some tests expect a file that exists
  // with no bytes in it.
  if (!actual) return ::testing::AssertionFailure() << "the file is missing";
  if (*actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  // Stops at the end of the shorter text at the latest. If one is the beginning of the other, the
  // reported position is the shorter length.
  while (at < actual->size() && at < expected.size() && (*actual)[at] == expected[at])
    ++at;
  // Shows up to 40 bytes before the difference: at 100 the excerpt starts at 60, at 10 it starts
  // at 0. Without the test the unsigned subtraction would wrap and substr would throw.
  size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure()
         << "sizes " << actual->size() << " and " << expected.size()
         << ", first difference at " << at
         << "\n  actual:   " << ::testing::PrintToString(actual->substr(from, 80))
         << "\n  expected: " << ::testing::PrintToString(expected.substr(from, 80));
}

// The parameter is the size of a directory record in bytes. Tests use it to choose the layout and
// also to calculate byte positions in DIRMES.SYS.
class FeedLayout : public ::testing::TestWithParam<int> {};

// Names each instance after its record size, so a failure reads as
// Records/FeedLayout.KillOption/194 rather than by position in the list.
INSTANTIATE_TEST_SUITE_P(Records, FeedLayout, ::testing::Values(kRecord194, kRecord222),
                         [](const auto& info) { return std::to_string(info.param); });

// A first run examines every message; 7PLUS parts among P and B messages are
// copied whole, the rest only counted; a second run finds nothing new.
TEST_P(FeedLayout, FirstAndSecondRun) {
  Station st;
  MessageBase base(st, GetParam());
  // The mailbox field holds a full hierarchical address; the expected output has just DB0ABC, the
  // piece before the first dot.
  const HostMessage part1{'B', 'N', 17, "ALL", "DL1ABC", "DB0ABC.#BAY.DEU.EU", "FOO.P01"};
  const HostMessage plain{'B', 'N', 18, "ALL", "DL2XYZ", "DB0XYZ", "Hamfest"};
  const HostMessage typeA{'A', 'N', 19, "SYSOP", "DL1ABC", "", "ack"};
  const HostMessage typeT{'T', 'N', 20, "DL1ABC", "DL2XYZ", "", "via the net"};
  // A header further down, behind lines of the user: copied from the first line.
  const HostMessage part2{'P', 'Y', 21, "DL3QQQ", "DL1ABC", "#no call", "other title"};
  const HostMessage part3{'B', 'F', 1000000, "7PLUS", "DL1ABC", "DB0ABC", "FOO.P03"};
  base.Add(part1, PartFile(0));
  // The text contains go_7+ but no complete header line, so the message must be counted and not
  // copied.
  base.Add(plain,
           MessageText({"R:240101/1200Z @:DB0XYZ", "", "See you there.", " go_7+ no"}));
  // Types A and T get a real part in their files. If the program looked into them, the part would
  // show up in the output and in the counters.
  base.Add(typeA, PartFile(0));
  base.Add(typeT, PartFile(0));
  base.Add(part2, PartFile(1, MessageText({"Here is part 2:", ""})));
  base.Add(part3, PartFile(2));
  base.Write();
  // Taken before the run as the reference. Without the kill option both runs have to leave the
  // directory as it is, byte for byte.
  const std::string dirmes = base.DirmesBytes();

  RunResult r = Feed(st, base, {"feed.out"});
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(r.console, std::string(kFeedBanner) + std::string(kNoStateWarning) +
                           Note("Read", 17, "FOO.P01") + Note("Read", 21, "other title") +
                           Note("Read", 1000000, "FOO.P03") + Summary(6, 3, 0, 1000001));
  EXPECT_TRUE(SameBytes(
      st.ReadFile("feed.out"),
      Copied(part1, "DB0ABC", PartFile(0)) +
          Copied(part2, "TEST1", PartFile(1, MessageText({"Here is part 2:", ""}))) +
          Copied(part3, "DB0ABC", PartFile(2))));
  EXPECT_TRUE(SameBytes(st.ReadFile("KOVFEED.NBR"), StateFile(1000000)));
  EXPECT_TRUE(SameBytes(st.ReadFile(base.DirmesName()), dirmes));

  // Keeps the result of the first run, as the second must neither append to the file nor empty it.
  const std::string output = *st.ReadFile("feed.out");
  r = Feed(st, base, {"feed.out"});
  EXPECT_EQ(r.status, 0);
  // The scanned counter covers the old messages too: still 6, with none copied. The warning gives
  // way to the line with the last number, now that KOVFEED.NBR exists.
  EXPECT_EQ(r.console,
            std::string(kFeedBanner) + LastScanLine(1000000) + Summary(6, 0, 0, 1000001));
  EXPECT_TRUE(SameBytes(st.ReadFile("feed.out"), output));
  EXPECT_TRUE(SameBytes(st.ReadFile("KOVFEED.NBR"), StateFile(1000000)));
  EXPECT_TRUE(SameBytes(st.ReadFile(base.DirmesName()), dirmes));
}

// The kill option marks 7PLUS messages of status F: a new one is copied and
// marked, an old one only marked; nothing but the status byte changes.
TEST_P(FeedLayout, KillOption) {
  Station st;
  MessageBase base(st, GetParam());
  const std::vector<HostMessage> messages = {
      {'B', 'F', 10, "ALL", "DL1ABC", "DB0ABC", "old F part"},     // killed only
      {'B', 'A', 11, "ALL", "DL1ABC", "DB0ABC", "old A part"},     // not looked at
      {'B', 'K', 12, "ALL", "DL1ABC", "DB0ABC", "old K part"},     // not looked at
      {'B', 'F', 13, "ALL", "DL1ABC", "DB0ABC", "old F plain"},    // no 7PLUS part
      {'B', 'N', 14, "ALL", "DL1ABC", "DB0ABC", "old N part"},     // nothing to do
      {'P', 'F', 20, "DL5AAA", "DL1ABC", "DB0ABC", "new F part"},  // copied and killed
      {'B', 'N', 21, "ALL", "DL1ABC", "DB0ABC", "new N part"},     // copied only
      {'T', 'F', 22, "ALL", "DL1ABC", "DB0ABC", "new F T part"},   // never opened
  };
  for (const HostMessage& m : messages) {
    base.Add(m, m.title.find("plain") != std::string::npos ? MessageText({"hello"})
                                                           : PartFile(0));
  }
  base.Write();
  // Splits the list above: 10 to 14 count as old, 20 to 22 as new.
  st.WriteFile("KOVFEED.NBR", StateFile(19));
  std::string expectedDirmes = base.DirmesBytes();
  // The 222-byte layout has one record ahead of the messages, the 194-byte layout has none. All
  // message positions shift by this amount.
  const size_t head = GetParam() == kRecord222 ? 1 : 0;
  // The status is the second byte of a record. Indexes 0 and 5 are messages 10 and 20; for number
  // 20 the byte is at 5 * 194 + 1 = 971 or at 6 * 222 + 1 = 1333.
  for (size_t i : {size_t(0), size_t(5)})
    expectedDirmes[(head + i) * GetParam() + 1] = 'K';

  // The option is given in upper case here and in lower case in other tests; both must work. Of
  // the 8 messages, 20 and 21 are copied, and 10 and 20 are killed.
  RunResult r = Feed(st, base, {"feed.out", "/K"});
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(r.console, std::string(kFeedBanner) + "KILL option enabled.\n" +
                           LastScanLine(19) + Note("Kill", 10, "old F part") +
                           Note("ReadKill", 20, "new F part") +
                           Note("Read", 21, "new N part") + Summary(8, 2, 2, 23, true));
  EXPECT_TRUE(
      SameBytes(st.ReadFile("feed.out"), Copied(messages[5], "DB0ABC", PartFile(0)) +
                                             Copied(messages[6], "DB0ABC", PartFile(0))));
  EXPECT_TRUE(SameBytes(st.ReadFile(base.DirmesName()), expectedDirmes));
  // Message 22 is not opened, yet its number is stored: the state follows the highest number
  // examined, not the last one copied.
  EXPECT_TRUE(SameBytes(st.ReadFile("KOVFEED.NBR"), StateFile(22)));
}

TEST_P(FeedLayout, MessageNumbersAndFileNames) {
  // The last digit picks the directory and the last six digits the file name: 1234567 is in MAIL7
  // as M_234567.MES. Shorter numbers are filled with zeros.
  const struct {
    int64_t number;
    const char* file;  // as the 194-byte host names it
  } cases[] = {
      {1000000, "MAIL0/M_000000.MES"},
      {999999, "MAIL9/M_999999.MES"},
      {1234567, "MAIL7/M_234567.MES"},
      {5, "MAIL5/M_000005.MES"},
  };
  for (const auto& c : cases) {
    Station st;
    MessageBase base(st, GetParam());
    HostMessage m{'B', 'N', c.number, "ALL", "DL1ABC", "DB0ABC", "FOO.P01"};
    // Adds the record without a file. The test writes the file itself under a literal name, so the
    // program's naming is not checked against the naming in MessageBase.
    base.Add(m);
    base.Write();
    std::string name = std::string("host/mail/") + c.file;
    if (GetParam() == kRecord222) {
      // With 222-byte records the directories and files have lower-case names. The cast to
      // unsigned char is needed because tolower is undefined for negative values other than EOF.
      for (char& ch : name)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    st.WriteFile(name, PartFile(0));
    RunResult r = Feed(st, base, {"feed.out"});
    EXPECT_EQ(r.status, 0) << c.number << "\n" << r.console;
    EXPECT_TRUE(SameBytes(st.ReadFile("feed.out"), Copied(m, "DB0ABC", PartFile(0))))
        << c.number;
  }
}

TEST_P(FeedLayout, AddresseeFilter) {
  // The rules these cases pin down: case does not matter, the first line that fits type and
  // addressee decides, and once a type has an accepting line, its other addressees are refused. A
  // type without such a line passes unless a refusal fits. With "!b all" before "b all", message 3
  // falls to the refusal and message 4 to the second rule, which leaves 1 and 2.
  const struct {
    const char* what;
    std::vector<std::string> filter;
    std::vector<long> taken;  // of P 1 to DL1ABC, P 2 to DL2XYZ, B 3 to ALL, B 4 to 7PLUS
  } cases[] = {
      {"only refusals", {"!P dl1abc", "!B 7PLUS"}, {2, 3}},
      {"one P line takes P for that addressee only", {"P DL2XYZ"}, {2, 3, 4}},
      {"a B line and a refusal of the same call: the first decides",
       {"B ALL", "!B ALL"},
       {1, 2, 3}},
      {"refusal first, and a B line refuses the other addressees",
       {"!b all", "b all"},
       {1, 2}},
      {"lines without both fields and other keywords",
       {"P", "", "# P DL1ABC", "X DL1ABC"},
       {1, 2, 3, 4}},
      // "!PDL1ABC" is the keyword "!P" and the call "DL1ABC".
      {"keywords of two characters", {"PP DL1ABC", "!PDL1ABC"}, {2, 3, 4}},
      {"empty filter", {}, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    Station st;
    MessageBase base(st, GetParam());
    const HostMessage all[] = {{'P', 'N', 1, "DL1ABC", "DL9ZZZ", "DB0ABC", "one"},
                               {'P', 'N', 2, "DL2XYZ", "DL9ZZZ", "DB0ABC", "two"},
                               {'B', 'N', 3, "ALL", "DL9ZZZ", "DB0ABC", "three"},
                               {'B', 'N', 4, "7PLUS", "DL9ZZZ", "DB0ABC", "four"}};
    for (const HostMessage& m : all) base.Add(m, PartFile(0));
    base.Write();
    st.WriteMessage("M_FILTER.SYS", c.filter);
    RunResult r = Feed(st, base, {"feed.out"});
    EXPECT_EQ(r.status, 0) << c.what;
    std::string expected;
    // Message numbers run from 1 in the order of the array, so number n is at index n - 1. The
    // output must hold the messages in that order.
    for (long n : c.taken) expected += Copied(all[n - 1], "DB0ABC", PartFile(0));
    EXPECT_TRUE(SameBytes(st.ReadFile("feed.out"), expected)) << c.what;
  }
}

// Records with garbage in every field, unterminated strings, negative and
// huge numbers, and a trailing part-record: nothing crashes, only P and B
// parts are copied, and DIRMES.SYS keeps every byte.
TEST_P(FeedLayout, DamagedRecords) {
  Station st;
  MessageBase base(st, GetParam());
  // Longer than any text field of either layout, so the stored fields are filled to the end
  // without a terminator.
  const std::string full(200, 'X');
  HostMessage unterminated{'B', 'N', 30, full, full, full, full};
  HostMessage negative{'P', 'N', -1234567, "ALL", "DL1ABC", "DB0ABC", "negative"};
  // A line break in a field could otherwise end the head early and forge an /EX or a new send
  // command in the output. In the addressee, sender and title each CR and each LF becomes one
  // blank, so the CR LF in the title leaves two; the mailbox call ends at its CR, as DB0.
  HostMessage lineBreaks{
      'B', 'N', 31, "A\rL\nL", "DL1\nAB", "DB0\rABC", "FOO\n/EX\r\nSP X < Y"};
  base.Add(unterminated, PartFile(0));
  base.Add(negative, PartFile(0));
  base.Add(lineBreaks, PartFile(0));
  // Numbers beyond 32 bits are tried just with the 222-byte layout. The first is 4294967336, whose
  // low 32 bits are 40: cut to 32 bits it would pass for an ordinary new message 40.
  if (GetParam() == kRecord222) {
    base.Add(
        {'B', 'N', int64_t(1) << 32 | 40, "ALL", "DL1ABC", "DB0ABC", "beyond 32 bits"},
        PartFile(0));
    base.Add({'B', 'N', -(int64_t(1) << 40), "ALL", "DL1ABC", "DB0ABC", "far below"},
             PartFile(0));
  } else {
    // The largest 32-bit number is still a valid message, and the next number, 2147483648, has to
    // be printed without wrapping.
    base.Add({'B', 'N', INT32_MAX, "ALL", "DL1ABC", "DB0ABC", "largest"}, PartFile(0));
  }
  // One byte short of a full record and starting with a valid type letter. It must not be counted,
  // yet has to survive in the file.
  base.SetTrailing(std::string(static_cast<size_t>(GetParam()) - 1, 'B'));
  base.Write();
  // Lies below the negative message number, so that message -1234567 counts as new and is copied.
  st.WriteFile("KOVFEED.NBR", StateFile(-5000000));
  const std::string dirmes = base.DirmesBytes();

  RunResult r = Feed(st, base, {"feed.out"});
  EXPECT_FALSE(r.signaled);
  EXPECT_TRUE(SameBytes(st.ReadFile(base.DirmesName()), dirmes));
  EXPECT_EQ(r.status, 0) << r.console;
  // How many characters of an unterminated field come through: 7 or 20 for the addressee and,
  // below, 61 or 105 for the title, depending on the layout.
  const std::string to =
      GetParam() == kRecord222 ? full.substr(0, 7) : full.substr(0, 20);
  const std::string title =
      GetParam() == kRecord222 ? full.substr(0, 61) : full.substr(0, 105);
  HostMessage shownUnterminated{'B', 'N', 30, to, full.substr(0, 7), "", title};
  HostMessage shownBreaks{'B', 'N', 31, "A L L", "DL1 AB", "", "FOO /EX  SP X < Y"};
  // A negative number keeps its sign in the file name: MAIL7/M_-234567.MES.
  std::string expected = Copied(shownUnterminated, "XXXXXX", PartFile(0)) +
                         Copied(negative, "DB0ABC", PartFile(0)) +
                         Copied(shownBreaks, "DB0", PartFile(0));
  if (GetParam() == kRecord194) {
    HostMessage largest{'B', 'N', INT32_MAX, "ALL", "DL1ABC", "DB0ABC", "largest"};
    expected += Copied(largest, "DB0ABC", PartFile(0));
  }
  EXPECT_TRUE(SameBytes(st.ReadFile("feed.out"), expected));
  // The two records beyond 32 bits are neither counted nor stored as the last number: 3 of the 5
  // complete records count, and 31 is the highest. The 194-byte base has 4, ending with the
  // largest number.
  const int64_t last = GetParam() == kRecord222 ? 31 : INT32_MAX;
  const long count = GetParam() == kRecord222 ? 3 : 4;
  EXPECT_NE(r.console.find(Summary(count, count, 0, last + 1)), std::string::npos)
      << r.console;
  EXPECT_TRUE(SameBytes(st.ReadFile("KOVFEED.NBR"), StateFile(last)));
}

// DIRMES.SYS of random bytes and of lengths that fit neither layout.
TEST_P(FeedLayout, GarbageDirectory) {
  // A fixed seed for each layout, so a failing length can be reproduced.
  std::mt19937 random(GetParam());
  // Lengths just beside one record of each layout, nothing at all, and 194 * 222, which divides
  // evenly by both record sizes.
  for (size_t length : {size_t(0), size_t(1), size_t(193), size_t(195), size_t(221),
                        size_t(223), size_t(194 * 222), size_t(40000)}) {
    Station st;
    MessageBase base(st, GetParam());
    // Writes the settings and an empty base; the directory is then replaced by the random bytes.
    base.Write();
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) {
      // Mostly message types and statuses at the right places, so that
      // records are taken for messages.
      bytes[i] = i % 7 == 0 ? "ABPTF"[random() % 5] : static_cast<char>(random());
    }
    st.WriteFile(base.DirmesName(), bytes);
    // The kill option is on, yet no byte may change: a message is marked after a 7PLUS part was
    // found in its file, and this base has no message files.
    RunResult r = Feed(st, base, {"feed.out", "/k"});
    EXPECT_FALSE(r.signaled) << length;
    // Status 1 is accepted because garbage records can name message files that do not exist. A
    // halted scan, status 2, is not.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << length << "\n" << r.console;
    EXPECT_TRUE(SameBytes(st.ReadFile(base.DirmesName()), bytes)) << length;
  }
}

TEST(Feed, StateFileContents) {
  // Any run of white space may separate the words, and text after the number is ignored. Upper and
  // lower case matter, and a number above 2147483647 is refused rather than cut. An unreadable
  // file counts as no file: the warning appears and the next number is 0.
  const struct {
    std::string bytes;
    bool read;
    int64_t number;
  } cases[] = {
      {"KOVFEED Last scan: 00001234\r\n", true, 1234},
      {"KOVFEED Last scan:42", true, 42},
      {"KOVFEED   Last\r\nscan:  \t-7 and more", true, -7},
      {"KOVFEED Last scan: 2147483647\r\n", true, 2147483647},
      {"KOVFEED Last scan: 2147483648\r\n", false, 0},
      {"KOVFEED Last scan: 99999999999999999999999\r\n", false, 0},
      {"kovfeed last scan: 5\r\n", false, 0},
      {"KOVFEED Last scan: x5\r\n", false, 0},
      {"KOVFEED Last scan: \r\n", false, 0},
      {std::string("KOVFEED\0Last scan: 5", 20), false, 0},
      {"", false, 0},
      {std::string(5000, '\xff'), false, 0},
  };
  for (const auto& c : cases) {
    Station st;
    MessageBase base(st);
    base.Write();
    // The name is in lower case on purpose: the program has to find it this way, and the check
    // below also shows that the name is kept.
    st.WriteFile("kovfeed.nbr", c.bytes);
    RunResult r = Feed(st, base, {"feed.out"});
    EXPECT_EQ(r.status, 0) << c.bytes;
    std::string expected =
        std::string(kFeedBanner) +
        (c.read ? LastScanLine(c.number) : std::string(kNoStateWarning)) +
        Summary(0, 0, 0, c.read ? c.number + 1 : 0);
    EXPECT_EQ(r.console, expected) << c.bytes;
    EXPECT_TRUE(
        SameBytes(st.ReadFile("kovfeed.nbr"), c.bytes));  // nothing new: left alone
  }
}

TEST(Feed, NoNewMessageLeavesTheStateFile) {
  Station st;
  MessageBase base(st);
  base.Add({'B', 'N', 7, "ALL", "DL1ABC", "DB0ABC", "FOO.P01"}, PartFile(0));
  base.Write();
  // Differs from what the program would write, with no leading zeros and a bare LF, so even a
  // rewrite with the same number would be noticed.
  st.WriteFile("KOVFEED.NBR", "KOVFEED Last scan: 50\n");
  RunResult r = Feed(st, base, {"feed.out"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console,
            std::string(kFeedBanner) + LastScanLine(50) + Summary(1, 0, 0, 51));
  EXPECT_TRUE(SameBytes(st.ReadFile("KOVFEED.NBR"), "KOVFEED Last scan: 50\n"));
  EXPECT_TRUE(SameBytes(st.ReadFile("feed.out"), ""));  // created, empty
}

TEST(Feed, SetupFailures) {
  // prepare damages a complete station just before the run. It is a plain function pointer, so the
  // lambdas cannot capture anything; null means no preparation.
  const struct {
    const char* what;
    std::vector<std::string> args;
    void (*prepare)(const Station&, const MessageBase&);
    std::string message;
  } cases[] = {
      {"no argument",
       {},
       nullptr,
       "Usage: KOVFEED <outfile> [/k]\n/k kill the file after copy\n\n"},
      {"no INIT.SRV",
       {"feed.out"},
       [](const Station& st, const MessageBase&) { st.Remove("INIT.SRV"); },
       "Error: Unable to open INIT.SRV\n\n"},
      {"INIT.SRV of five counted lines",
       {"feed.out"},
       [](const Station& st, const MessageBase&) {
         // Six lines, but the one starting with # is not counted, which leaves five. The empty
         // line does count. The working INIT.SRV files in SettingsAndLayoutChoice have six counted
         // lines.
         st.WriteMessage("INIT.SRV", {"TEST1", "#", "", "a", "b", "host/"});
       },
       "Error while reading INIT.SRV\n\n"},
      {"no DIRMES.SYS",
       {"feed.out"},
       [](const Station& st, const MessageBase& b) { st.Remove(b.DirmesName()); },
       "Error: Unable to open DIRMES.SYS file.\n\n"},
      {"output file is a directory",
       {"out"},
       [](const Station& st, const MessageBase&) { st.MakeDir("out"); },
       "Error: Unable to open output file.\n\n"},
  };
  for (const auto& c : cases) {
    Station st;
    MessageBase base(st);
    // A message that could be copied is present, so a scan that started in spite of the error
    // would leave a KOVFEED.NBR and fail the last check.
    base.Add({'B', 'N', 7, "ALL", "DL1ABC", "DB0ABC", "FOO.P01"}, PartFile(0));
    base.Write();
    if (c.prepare) c.prepare(st, base);
    RunResult r = Feed(st, base, c.args);
    EXPECT_EQ(r.status, 1) << c.what;
    std::string expected = std::string(kFeedBanner);
    if (!c.args.empty()) expected += kNoStateWarning;
    EXPECT_EQ(r.console, expected + c.message) << c.what;
    EXPECT_FALSE(st.Exists("KOVFEED.NBR")) << c.what;
  }
}

// Failures during the scan: the status bits, the messages, and what the
// files hold afterwards.
TEST(Feed, ScanFailures) {
  // Both have status F, so that the case with /k reaches the write of the kill mark.
  const HostMessage first{'B', 'F', 7, "ALL", "DL1ABC", "DB0ABC", "FOO.P01"};
  const HostMessage second{'B', 'F', 8, "ALL", "DL1ABC", "DB0ABC", "FOO.P02"};
  // A fault names the call, which occurrence of it fails, the error and the file:
  // "write:2:ENOSPC:f.out" lets the first message through and fails the second. Status 1 means a
  // message file failed and the scan went on, 2 that the scan was halted, 4 that the number could
  // not be stored.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string faults;  // KOVRAN_FAULTS
    bool secondMissing;
    std::string messages;  // between the start and the summary
    std::string summary;
    int status;
    bool firstCopied, secondCopied;
    long state;  // -1: no state file
  };
  // The stored number decides what the next run retries. A message whose file fails is passed
  // over, so the state becomes 8. When the output cannot be written, the state stays at 7 and
  // message 8 is due again, although its Read line was already printed.
  const Case cases[] = {
      {"a message file missing",
       {"f.out"},
       "",
       true,
       "Read    :00000007 FOO.P01\nError [2]: Unable to open "
       "host/mail/MAIL8/M_000008.MES\n",
       Summary(2, 1, 0, 9),
       1,
       true,
       false,
       8},
      {"a message file that cannot be read",
       {"f.out"},
       "read:1:EIO:M_000008.MES",
       false,
       "Read    :00000007 FOO.P01\nError [5] while reading "
       "host/mail/MAIL8/M_000008.MES\n",
       Summary(2, 1, 0, 9),
       1,
       true,
       false,
       8},
      {"DIRMES.SYS cannot be read",
       {"f.out"},
       "read:1:EIO:DIRMES.SYS",
       false,
       "\nError [5] while reading DIRMES.SYS, last message read 000000\nProgram "
       "halted.\n",
       Summary(0, 0, 0, 0),
       2,
       false,
       false,
       -1},
      {"the kill mark cannot be written",
       {"f.out", "/k"},
       "write:1:EROFS:DIRMES.SYS",
       false,
       "ReadKill:00000007 FOO.P01\n\nWARNING! WARNING!\nError [30] while writing "
       "DIRMES.SYS "
       "for message 000007\nProgram halted.\n",
       Summary(1, 1, 0, 8, true),
       2,
       true,
       false,
       7},
      {"the output file cannot be written",
       {"f.out"},
       "write:2:ENOSPC:f.out",
       false,
       "Read    :00000007 FOO.P01\nRead    :00000008 FOO.P02\nError [28] while writing "
       "the "
       "output file.\nProgram halted.\n",
       Summary(2, 1, 0, 8),
       2,
       true,
       false,
       7},
      {"the state file cannot be written",
       {"f.out"},
       "rename:1:EACCES:KOVFEED.NBR",
       false,
       "Read    :00000007 FOO.P01\nRead    :00000008 FOO.P02\n",
       Summary(2, 2, 0, 9) + "Error while writing KOVFEED.NBR\n\n",
       4,
       true,
       true,
       -1},
  };
  for (const Case& c : cases) {
    Station st;
    MessageBase base(st);
    base.Add(first, PartFile(0));
    if (c.secondMissing) {
      // The record is in the directory but has no file behind it, which gives error 2 on opening.
      base.Add(second);
    } else {
      base.Add(second, PartFile(1));
    }
    base.Write();
    RunResult r = Feed(st, base, c.args, {{"KOVRAN_FAULTS", c.faults}});
    EXPECT_EQ(r.status, c.status) << c.what;
    std::string start = std::string(kFeedBanner) +
                        (c.args.size() > 1 ? "KILL option enabled.\n" : "") +
                        std::string(kNoStateWarning);
    EXPECT_EQ(r.console, start + c.messages + c.summary) << c.what;
    // Holds complete messages and nothing else: when the second write fails, no piece of message 8
    // may remain in the output.
    std::string output;
    if (c.firstCopied) output += Copied(first, "DB0ABC", PartFile(0));
    if (c.secondCopied) output += Copied(second, "DB0ABC", PartFile(1));
    EXPECT_TRUE(SameBytes(st.ReadFile("f.out"), output)) << c.what;
    if (c.state < 0) {
      EXPECT_FALSE(st.Exists("KOVFEED.NBR")) << c.what;
    } else {
      EXPECT_TRUE(SameBytes(st.ReadFile("KOVFEED.NBR"), StateFile(c.state))) << c.what;
    }
    // The number goes through a temporary file that is renamed into place. It must be gone even in
    // the case where the rename fails.
    EXPECT_FALSE(st.Exists("KOVFEED.TMP")) << c.what;
    // Holds for each case, including the one with /k, where the failed write must leave the status
    // at F.
    std::string dirmes = base.DirmesBytes();
    EXPECT_TRUE(SameBytes(st.ReadFile(base.DirmesName()), dirmes)) << c.what;
  }
}

// What a run that ended early left beside the output (feed.flk): the next
// run cuts a half message away, starts after the last message the output
// holds whole, says so when KOVFEED.NBR names an earlier one, and writes
// that number into KOVFEED.NBR also when it finds nothing new.
TEST(Feed, RecordsOfARunThatEndedEarly) {
  const HostMessage first{'B', 'N', 7, "ALL", "DL1ABC", "DB0ABC", "FOO.P01"};
  const HostMessage second{'B', 'N', 8, "ALL", "DL1ABC", "DB0ABC", "FOO.P02"};
  const std::string copied = Copied(second, "DB0ABC", PartFile(1));
  // The last number is the message. The middle one is 0 once the message is complete; in the half
  // case below it is the full length of the copy, of which the output holds just 100 bytes.
  const std::string whole = "0 0 8\r\n";
  const std::string half = "0 " + std::to_string(copied.size()) + " 8\r\n";
  const struct {
    const char* what;
    long state;           // KOVFEED.NBR before
    std::string records;  // feed.flk; empty: a directory of that name
    std::string output;   // feed.out before
    int status;
    std::string console;  // after the banner
    std::string outputAfter;
    long stateAfter;
  } cases[] = {
      {"the last message copied whole", 7, whole, copied, 0,
       LastScanLine(7) +
           "KOVFEED.NBR brought up to date: 7Plus extraction start from message: 9\n\n" +
           Summary(2, 0, 0, 9),
       copied, 8},
      {"killed after the state was written", 8, whole, copied, 0,
       LastScanLine(8) + Summary(2, 0, 0, 9), copied, 8},
      {"the last message half", 7, half, copied.substr(0, 100), 0,
       LastScanLine(7) + Note("Read", 8, "FOO.P02") + Summary(2, 1, 0, 9), copied, 8},
      {"the records cannot be read", 7, "", copied.substr(0, 100), 1,
       LastScanLine(7) + "Error: Unable to open output file.\n\n", copied.substr(0, 100),
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    MessageBase base(st);
    base.Add(first, PartFile(0));
    base.Add(second, PartFile(1));
    base.Write();
    st.WriteFile("KOVFEED.NBR", StateFile(c.state));
    // A directory in place of the records makes reading them fail. The run must then stop with
    // status 1 and touch neither the output nor the stored number, since it cannot tell where the
    // last whole message ends.
    if (c.records.empty()) {
      st.MakeDir("feed.flk");
    } else {
      st.WriteFile("feed.flk", c.records);
    }
    st.WriteFile("feed.out", c.output);
    RunResult r = Feed(st, base, {"feed.out"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.console, std::string(kFeedBanner) + c.console);
    EXPECT_TRUE(SameBytes(st.ReadFile("feed.out"), c.outputAfter));
    EXPECT_TRUE(SameBytes(st.ReadFile("KOVFEED.NBR"), StateFile(c.stateAfter)));
    // A records file must be gone after the run; the directory made for the last case stays.
    EXPECT_EQ(st.Exists("feed.flk"), c.records.empty());
  }
}

// Settings: INIT.SRV with DOS paths keeps its backslashes in messages; the
// key = value file with KOVFEED_RECORD=194 reads 194-byte records, INIT.SRV
// with KOVFEED_RECORD=222 reads 222-byte ones.
TEST(Feed, SettingsAndLayoutChoice) {
  {
    Station st;
    MessageBase base(st);
    // No file is added, so the run ends in an error that shows the path. Getting as far as message
    // 8 also proves that DIRMES.SYS was found through the DOS path "C:host\".
    base.Add({'B', 'N', 8, "ALL", "DL1ABC", "", "FOO.P01"});
    base.Write();
    st.WriteMessage("INIT.SRV",
                    {"#", "DB0QQQ-8", "2", "3", "4", "C:host\\", "host\\mail\\"});
    RunResult r = Feed(st, base, {"feed.out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.console.find("Error [2]: Unable to open host\\mail\\MAIL8\\M_000008.MES\n"),
        std::string::npos)
        << r.console;
  }
  for (int size : {kRecord194, kRecord222}) {
    Station st;
    MessageBase base(st, size);
    // The mailbox is empty, so the station's own call appears in the output. DB0QQQ there, rather
    // than TEST1, proves that the replaced settings were the ones read.
    HostMessage m{'B', 'N', 8, "ALL", "DL1ABC", "", "FOO.P01"};
    base.Add(m, PartFile(0));
    base.Write();
    std::string dirmes = *st.ReadFile(base.DirmesName());
    // The other source of settings, the same records: the variable says how
    // they are written.
    if (size == kRecord194) {
      st.Remove("INIT.SRV");
      st.WriteFile("other.conf",
                   "callsign=DB0QQQ\ndata=host/\nmessages  =  host/mail/\n");
    } else {
      st.Remove("host.conf");
      st.WriteMessage("INIT.SRV", {"DB0QQQ", "2", "3", "4", "host/data/", "host/mail/"});
    }
    // Reverses the usual pairing of settings file and record size. Run is called directly instead
    // of through Feed, so the variables from base.Env() are not added.
    std::map<std::string, std::string> env = {{"KOVFEED_RECORD", std::to_string(size)}};
    if (size == kRecord194) env["KOVFEED_HOSTCONF"] = "other.conf";
    RunResult r = st.Run({"feed.out"}, env, KOVFEED_BIN);
    EXPECT_EQ(r.status, 0) << size << r.console;
    EXPECT_TRUE(SameBytes(st.ReadFile("feed.out"), Copied(m, "DB0QQQ", PartFile(0))))
        << size;
    EXPECT_TRUE(SameBytes(st.ReadFile(base.DirmesName()), dirmes));
  }
  {
    Station st;
    MessageBase base(st, kRecord222);
    base.Write();
    // The key for the message directory is left out. The run has to refuse the settings instead of
    // scanning with a default.
    st.WriteFile("host.conf", "callsign = TEST1\ndata = host/data\n");
    RunResult r = Feed(st, base, {"feed.out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, std::string(kFeedBanner) + std::string(kNoStateWarning) +
                             "Error while reading host.conf\n\n");
  }
}

TEST(Feed, LinuxLineEnds) {
  Station st;
  MessageBase base(st);
  const HostMessage m = WriteOnePart(base);
  // The message file is stored as in the other tests; the setting changes the line ends of the
  // output. The expected text is therefore the usual one with each CR taken out.
  RunResult r = Feed(st, base, {"feed.out"}, {{"KOVRAN_EOL", "LF"}});
  EXPECT_EQ(r.status, 0);
  std::string expected = Copied(m, "DB0ABC", PartFile(0));
  std::string lf;
  for (char c : expected) {
    if (c != '\r') lf += c;
  }
  EXPECT_TRUE(SameBytes(st.ReadFile("feed.out"), lf));
}

// Several hundred messages of every type and status, numbers past 1,000,000
// and a trailing part-record, against a model of the scan written here.
TEST_P(FeedLayout, LargeBaseAgainstAModel) {
  Station st;
  MessageBase base(st, GetParam());
  std::mt19937 random(99);
  const char types[] = {'A', 'B', 'P', 'T'};
  const char statuses[] = {'N', 'Y', 'F', 'K', 'A'};
  // Numbers rise in steps of 2 from 999500, so index 150 is the first new message and the later
  // ones pass 1,000,000, up to 1000698.
  const int64_t start = 999800;
  std::vector<std::pair<HostMessage, bool>> all;  // message, is a 7PLUS part
  for (int i = 0; i < 600; ++i) {
    HostMessage m{types[random() % 4],
                  statuses[random() % 5],
                  999500 + i * 2,
                  "ALL",
                  "DL1ABC",
                  "DB0ABC",
                  "title " + std::to_string(i)};
    bool part = random() % 3 != 0;
    // Index modulo 3 picks the part, and the model below has to use the same rule. The other text
    // resembles a header but lacks the blank in front.
    base.Add(m,
             part ? PartFile(i % 3) : MessageText({"no part here", "go_7+. nor here"}));
    all.emplace_back(m, part);
  }
  // Two bytes that look like the type and status of a message due to be killed. They must stay out
  // of the 600 scanned.
  base.SetTrailing("PF");
  base.Write();
  st.WriteFile("KOVFEED.NBR", StateFile(start - 1));
  std::string expectedDirmes = base.DirmesBytes();
  std::string output, notes;
  long extracted = 0, killed = 0;
  const size_t head = GetParam() == kRecord222 ? 1 : 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const auto& [m, part] = all[i];
    if ((m.type != 'P' && m.type != 'B') || !part) continue;
    const bool isNew = m.number >= start;
    // Status A and K exclude old messages only; a new one with such a status is still copied.
    if (!isNew && (m.status == 'A' || m.status == 'K')) continue;
    std::string mark = isNew ? "Read" : "";
    if (isNew) {
      output += Copied(m, "DB0ABC", PartFile(int(i % 3)));
      ++extracted;
    }
    // Applies to old and new messages alike. A new one gets ReadKill, an old one Kill, and an old
    // part of another status gets no line at all.
    if (m.status == 'F') {
      mark += "Kill";
      if (mark == "Kill") mark = "Kill    ";
      expectedDirmes[(head + i) * GetParam() + 1] = 'K';
      ++killed;
    }
    if (!mark.empty()) notes += Note(mark, long(m.number), m.title);
  }
  RunResult r = Feed(st, base, {"feed.out", "/k"});
  EXPECT_EQ(r.status, 0);
  // All 600 count as scanned, including types A and T. The next number is 999500 + 1198 + 1 =
  // 1000699.
  EXPECT_EQ(r.console, std::string(kFeedBanner) + "KILL option enabled.\n" +
                           LastScanLine(start - 1) + notes +
                           Summary(600, extracted, killed, 999500 + 599 * 2 + 1, true));
  EXPECT_TRUE(SameBytes(st.ReadFile("feed.out"), output));
  EXPECT_TRUE(SameBytes(st.ReadFile(base.DirmesName()), expectedDirmes));
}

// Whether some process waits for a flock on the file with |inode|.
bool LockWaiterOn(ino_t inode) {
  std::ifstream locks("/proc/locks");
  std::string line;
  // The inode is the last piece of the device:inode field in /proc/locks. The colon and the blank
  // around it keep 123 from matching 4123 or 1234.
  const std::string suffix = ":" + std::to_string(inode) + " ";
  while (std::getline(locks, line)) {
    // An arrow marks a process that is blocked. The holder of the lock is listed without one, so
    // the test's own lock does not match.
    if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
        (line + " ").find(suffix) != std::string::npos)
      return true;
  }
  return false;
}

// The extractor holds the lock on the output file and deletes the file while
// kovfeed waits for the lock: kovfeed then appends to a new file of that
// name, not to the deleted one.
TEST(Feed, OutputFileDeletedWhileWaitingForTheLock) {
  Station st;
  MessageBase base(st);
  const HostMessage m = WriteOnePart(base);
  st.WriteFile("feed.out", "old\r\n");
  // Reading access is enough for flock. O_CLOEXEC keeps the descriptor, and the lock tied to it,
  // from being inherited by the program under test.
  int fd = open(st.Path("feed.out").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  struct stat before;
  // The inode has to be taken while the file still has its name. The ASSERT checks stand before
  // the thread starts, because returning with an unjoined thread would terminate the process.
  ASSERT_EQ(fstat(fd, &before), 0);

  RunResult r;
  // Feed returns when the program ends, and the program waits for our lock, so it needs a thread
  // of its own. r belongs to that thread until join.
  std::thread run([&] { r = Feed(st, base, {"feed.out"}); });
  bool waited = false;
  // Polls for about 5 seconds at most. The result is checked after join, so a timeout still
  // releases the lock and ends the thread.
  for (int i = 0; i < 1000 && !waited; ++i) {
    waited = LockWaiterOn(before.st_ino);
    if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The order matters: unlocked first, the program could lock and fill the old file before it is
  // deleted, and the case would not be tested.
  st.Remove("feed.out");
  flock(fd, LOCK_UN);
  run.join();
  EXPECT_TRUE(waited) << "kovfeed was not seen waiting for the lock";
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_TRUE(SameBytes(st.ReadFile("feed.out"), Copied(m, "DB0ABC", PartFile(0))));
  struct stat after;
  // The open descriptor still reaches the deleted file. Its size must be the 5 bytes of "old" with
  // CR LF written at the start.
  ASSERT_EQ(fstat(fd, &after), 0);
  EXPECT_EQ(after.st_size, 5) << "appended to the deleted file";
  close(fd);
}

// Each run of the scanner leaves one line in the log: what it scanned and
// copied, or why it could not scan.
TEST(FeedLog, OneLinePerRun) {
  TempDirForTest tmp;
  LogSocketForTest log(tmp.Path("log.sock"));
  const std::map<std::string, std::string> env = log.Env();
  // Syslog priorities are facility * 8 + severity. Facility 3 is daemon, 6 is informational and 3
  // is error, which gives 30 and 27.
  const int info = 3 * 8 + 6, err = 3 * 8 + 3;
  Station st;
  MessageBase base(st);
  WriteOnePart(base);
  // The cases share one station and depend on their order: the first copies message 8, so the
  // later ones find nothing new. An option given as /K is logged as /k.
  const struct {
    std::vector<std::string> args;
    int priority;
    std::string line;
  } cases[] = {
      {{"feed.out"}, info,
       "feed.out: 1 message scanned, 1 copied, next scan from message 9; status 0"},
      {{"feed.out"}, info,
       "feed.out: 1 message scanned, 0 copied, next scan from message 9; status 0"},
      {{"feed.out", "/K"}, info,
       "feed.out /k: 1 message scanned, 0 copied, 0 killed, next scan from message 9; "
       "status 0"},
      {{}, err, "no output file named; status 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    RunResult r = Feed(st, base, c.args, env);
    std::vector<LogLineForTest> lines = log.Lines();
    // One line per pass means that Lines() must be called after each run, or lines of earlier runs
    // would be counted too.
    ASSERT_EQ(lines.size(), 1u) << r.console;
    EXPECT_EQ(lines[0].ident, "kovfeed");
    EXPECT_EQ(lines[0].priority, c.priority);
    // The duration at the end differs from run to run, so ", 12 ms" or the like is cut off before
    // comparing.
    EXPECT_EQ(std::regex_replace(lines[0].message, std::regex(", [0-9]+ ms$"), ""), c.line);
  }
  // A setup error is logged with the wording of the console message but on a single line, without
  // the line feeds that follow it there.
  st.Remove("INIT.SRV");
  Feed(st, base, {"feed.out"}, env);
  std::vector<LogLineForTest> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].priority, err);
  EXPECT_EQ(std::regex_replace(lines[0].message, std::regex(", [0-9]+ ms$"), ""),
            "feed.out: Error: Unable to open INIT.SRV; status 1");
}

}  // namespace

// File requests answered end to end: the real kovran encodes a file of the
// download directories into the mail file, and every line is read back with
// the test's own CRC and unpacking.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "common/ascii_case.h"
#include "tests/download_file.h"
#include "tests/seven_plus_check.h"
#include "tests/station.h"

namespace {

// kFileTime as the stop lines stamp it, read with TZ=UTC.
constexpr uint32_t kFileStamp = 0x58B16DB0;
// A DOS time stamp holds wall-clock time without a zone, so each run whose stop line is checked
// gets a fixed zone. Otherwise the expected stamps would depend on where the test machine stands.
const std::map<std::string, std::string> kUtc = {{"TZ", "UTC"}};

// Builds the mail a user would send: the address line, then the title that names the wanted file,
// then the body with any commands. The name msg.txt is fixed because the tests pass that name to
// Run. The default sender USER1 matches the default sendLine of Expected, so a test that changes
// one usually has to think about the other.
std::string Request(const Station& st, const std::string& title,
                    const std::vector<std::string>& body = {"Thanks."},
                    const char* from = "USER1") {
  std::vector<std::string> lines = {std::string("SP KOVRAN < ") + from, title};
  lines.insert(lines.end(), body.begin(), body.end());
  return st.WriteMessage("msg.txt", lines);
}

// The defaults describe the answer to USER1 for a foo.zip lying directly in a download directory.
// A test overrides just the fields its case changes.
struct Expected {
  std::string sendLine = "SP USER1 @ TEST1 < TEST1";
  // Compared as it stands, without upper-casing, so it must be given in the case the title shows
  // and with its closing separator, such as "SUB\\".
  std::string subDir;  // prefix of the titles
  // Lower case, as the console shows it; CheckPart upper-cases it for the title and the stop line.
  std::string stem = "foo";
  std::string headerName = "FOO.ZIP";
};

// Checks one message of part |part| of |count| against the original |data|;
// returns the number of the first failing line or -1.
void CheckPart(const MailMessage& m, const std::string& data, int part, int count,
               const Expected& want) {
  // A file sent in one part gets .7pl, otherwise the part number follows in two hex digits: part
  // 10 is .p0a and part 255 is .pff.
  char ext[8];
  std::snprintf(ext, sizeof ext, count == 1 ? ".7pl" : ".p%02x", part);
  std::string partName = want.stem + ext;
  SCOPED_TRACE(partName);
  EXPECT_EQ(m.sendLine, want.sendLine);
  EXPECT_EQ(m.title, want.subDir + UpperAscii(partName) + " <+KOVRAN");
  // A full part holds 80 code lines of 62 bytes, which is 4960. For 10000 bytes, part 3 begins at
  // 9920, keeps the remaining 80 bytes and needs (80 + 61) / 62 = 2 lines.
  size_t begin = static_cast<size_t>(part - 1) * 4960;
  // The subtraction is unsigned, so the part must exist in the data: begin may not lie past its
  // end.
  size_t bytesInPart = std::min<size_t>(4960, data.size() - begin);
  size_t lines = (bytesInPart + 61) / 62;
  // Four lines surround the code lines: an empty one, the header, the stop line and another empty
  // one. This is an ASSERT because the indexes used below rely on the count; it leaves CheckPart
  // alone, and the calling test goes on.
  ASSERT_EQ(m.body.size(), lines + 4);
  EXPECT_EQ(m.body.front(), "");
  EXPECT_EQ(m.body.back(), "");

  // The header gives 64 characters for each code line. It shows the full 80 lines (1400 hex) even
  // for a short file in a single part; the last part of several shows its real count, so the 2
  // lines of part 3 of 10000 bytes give 0080.
  int field40 = 64 * 80;
  if (count > 1 && part == count) field40 = static_cast<int>(64 * lines);
  char header[80];
  // The fields add up to exactly 62 columns, with the line-size field starting at column 40. A
  // name longer than 12 characters or a size of more than 7 digits would shift everything behind
  // it and break the comparison below.
  std::snprintf(header, sizeof header,
                " go_7+. %03d of %03d %-12s %07zu %04X 050 (7PLUS v2.0) ", part, count,
                want.headerName.c_str(), data.size(), field40);
  const std::string& h = m.body[1];
  EXPECT_EQ(h.substr(0, 62), header);
  EXPECT_EQ(h.substr(62, 4), "\260\261\262\333");
  EXPECT_EQ(CheckMarkedLine(h), "");

  // Holds the unpacked bytes of the current code line, not of the whole part; the inner loop
  // therefore indexes it from 0 to 61 each time.
  std::vector<uint8_t> bytes;
  for (size_t n = 0; n < lines; ++n) {
    // Code lines are numbered from 0 again in each part, while the position in the data continues
    // from begin.
    std::string fault = CheckCodeLine(m.body[2 + n], static_cast<int>(n), bytes);
    ASSERT_EQ(fault, "") << "line " << n;
    size_t at = begin + n * 62;
    for (size_t i = 0; i < 62; ++i) {
      int want_byte =
          at + i < begin + bytesInPart ? static_cast<uint8_t>(data[at + i]) : 0;
      ASSERT_EQ(bytes[i], want_byte) << "line " << n << " byte " << i;
    }
  }

  char stop[80];
  // With several parts the stop line also carries their number in upper-case hex: part 14 of 14
  // reads (FOO.P0E/0E). A single part shows its name alone.
  if (count > 1) {
    std::snprintf(stop, sizeof stop, " stop_7+. (%s/%02X) [%X]", UpperAscii(partName).c_str(),
                  count, kFileStamp);
  } else {
    std::snprintf(stop, sizeof stop, " stop_7+. (%s) [%X]", UpperAscii(partName).c_str(),
                  kFileStamp);
  }
  std::string s = m.body[2 + lines];
  // The text is padded with blanks to the same 62 columns as the header, and the four marking
  // bytes follow. The subtraction needs a stop text of at most 62 characters.
  std::string template62 = stop + std::string(62 - std::strlen(stop), ' ');
  EXPECT_EQ(s.substr(0, 62), template62);
  EXPECT_EQ(s.substr(62, 4), "\260\261\262\333");
  EXPECT_EQ(CheckMarkedLine(s), "");
}

// Gives the progress text for parts first to last of count. Each message ends in a carriage return
// without a line feed. A request for one part passes the same number twice but still the count of
// the whole file, as in "part 003 of 003".
std::string ProgressLines(const std::string& stem, int first, int last, int count) {
  std::string out;
  char line[64];
  for (int k = first; k <= last; ++k) {
    if (count == 1) {
      std::snprintf(line, sizeof line, "'%s.7pl': Writing.\r", stem.c_str());
    } else {
      std::snprintf(line, sizeof line, "'%s.p%02x': Writing part %03d of %03d.\r",
                    stem.c_str(), k, k, count);
    }
    out += line;
  }
  return out;
}

// The size in the name ties each golden file to its row of the size table; KOV_SOURCE_DIR has to
// be defined by the build.
std::string GoldenPath(size_t size) {
  return std::string(KOV_SOURCE_DIR) + "/tests/data/file_request/foo_" +
         std::to_string(size) + ".mail";
}

// The worked examples of the code-line layout: 62 zero bytes as line 0, and
// the bytes 00 .. 3D as line 5.
const std::string kZeroLine0 = std::string(64, '\x21') + "\xD9\x37\x21\xF0\x3E";
// 64 characters for the 62 data bytes and five more behind them, 69 in all. The text has no zero
// byte, so building the string from a plain literal keeps its full length.
const std::string kCountingLine5 =
    "\xE6\xBD\x21\x21\x63\x72\x51\x8F\x9E\x4D\x8D\xC6\x21\x6E\x45\x73\x9D\xD6\xA8\xED\x32"
    "\xF8\x2B"
    "\xA4\xB9\x25\xE6\x6E\xEB\x96\x3E\x4F\xC6\x5C\xE9\x3B\x5B\x40\xAC\x30\x9A\x34\xBB\x97"
    "\x8D\x61"
    "\xCA\x5B\x63\xD0\xE9\xE1\xF1\x86\x4C\x9E\x34\x5E\x94\xD9\xAA\xB2\xF0\x83\x8A\x31\x23"
    "\x94\x60";

// Tests the test's own reader against known values first. Without this, a mistake in the reader
// could hide the same mistake in the program or blame it wrongly.
TEST(FileRequestCheck, IndependentReaderAgreesWithTheWorkedExamples) {
  EXPECT_EQ(BitCrc("abc"), 0x1EE4);
  std::vector<uint8_t> zeros(62, 0), counting(62);
  for (int i = 0; i < 62; ++i) counting[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(SlowCodeLine(zeros, 0), kZeroLine0);
  EXPECT_EQ(SlowCodeLine(counting, 5), kCountingLine5);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(CheckCodeLine(kCountingLine5, 5, bytes), "");
  // Compared before the two failing calls below, which are handed the same vector.
  EXPECT_EQ(bytes, counting);
  std::string broken = kCountingLine5;
  // One flipped bit, 8D to 8C, must be noticed.
  broken[10] ^= 1;
  EXPECT_NE(CheckCodeLine(broken, 5, bytes), "");
  // An undamaged line read under the wrong number must fail too, so that swapped or missing lines
  // are found.
  EXPECT_NE(CheckCodeLine(kCountingLine5, 4, bytes), "");
}

// The worked examples as the program writes them: a file whose line 0 is
// zeros and whose line 5 counts up.
TEST(FileRequest, CodeLinesMatchTheWorkedExamples) {
  Station st;
  std::string data(372, '\0');
  for (int i = 0; i < 62; ++i) data[310 + i] = static_cast<char>(i);
  PutDownload(st, "download/foo.zip", data);
  Request(st, "FOO.ZIP");
  RunResult r = st.Run({"msg.txt"}, kUtc);
  ASSERT_EQ(r.status, 0) << r.console;
  MailFile mail = st.Mail();
  ASSERT_EQ(mail.messages.size(), 1u);
  ASSERT_EQ(mail.messages[0].body.size(), 10u);
  EXPECT_EQ(mail.messages[0].body[2], kZeroLine0);
  EXPECT_EQ(mail.messages[0].body[7], kCountingLine5);
  CheckPart(mail.messages[0], data, 1, 1, Expected());
}

// Files changed after 2038 (past 2^31 seconds since 1970, also past 2^32):
// the stop line carries their DOS time stamp, with the year held at 2107
// beyond it. A 32-bit time_t could neither set nor read these times.
TEST(FileRequest, TimeStampsPast2038) {
  const struct {
    // Kept in 64 bits, since the last two values do not fit in 32. The third row shows that only
    // the year is held: FE640000 is 4 March 2107, with the month and day of 2150-03-04.
    int64_t time;  // UTC
    const char* stamp;
  } cases[] = {
      {2214129600, "785D6000"},  // 2040-02-29 12:00:00
      {4294967296, "FC473388"},  // 2106-02-07 06:28:16
      {5685638400, "FE640000"},  // 2150-03-04 00:00:00
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    Station st;
    st.WriteFile("download/foo.zip", Pattern(100));
    // The time is set here by hand. CheckPart expects kFileStamp, so it cannot be used in this
    // test and only the stop line is looked at.
    st.SetTime("download/foo.zip", static_cast<time_t>(c.time));
    Request(st, "FOO.ZIP");
    RunResult r = st.Run({"msg.txt"}, kUtc);
    ASSERT_EQ(r.status, 0) << r.console;
    MailFile mail = st.Mail();
    ASSERT_EQ(mail.messages.size(), 1u);
    const std::string stop = " stop_7+. (FOO.7PL) [" + std::string(c.stamp) + "]";
    ASSERT_GE(mail.messages[0].body.size(), 5u);
    // 100 bytes make two code lines, at indexes 2 and 3, so the stop line is at index 4.
    EXPECT_EQ(mail.messages[0].body[4].substr(0, stop.size()), stop);
  }
}

TEST(FileRequest, EverySizeIsAnsweredLineByLine) {
  // Small sizes are also compared with golden files, written once from runs
  // that passed the line-by-line check (KOV_UPDATE_GOLDEN=1 rewrites them).
  const struct {
    // The sizes sit on the edges: a single byte, one full line, three full lines, the largest
    // single part (4960) and the first that needs two (4961), a size past 16 bits, and 255 * 4960
    // = 1264800, the largest that can be sent. The number of parts is the size divided by 4960,
    // rounded up.
    size_t size;
    int parts;
    bool golden;
  } cases[] = {
      {1, 1, true},    {62, 1, true},    {186, 1, true},     {4960, 1, true},
      {4961, 2, true}, {10000, 3, true}, {65636, 14, false}, {1264800, 255, false},
  };
  const char* update = std::getenv("KOV_UPDATE_GOLDEN");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Station st;
    // Seeding with the size gives each row its own contents.
    std::string data = Pattern(c.size, static_cast<uint32_t>(c.size));
    PutDownload(st, "download/foo.zip", data);
    Request(st, "foo.zip");
    RunResult r = st.Run({"msg.txt"}, kUtc);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, std::string(kBanner) + "\nEncoding...." +
                             ProgressLines("foo", 1, c.parts, c.parts) +
                             "\nEncoding successful!");
    // The raw bytes are kept for the golden comparison. A missing mail file becomes an empty
    // string and fails at the message count instead of ending the program.
    std::string bytes = st.ReadFile("mail/MAIL.IN").value_or("");
    MailFile mail = SplitMail(bytes);
    EXPECT_TRUE(mail.allCrLf);
    EXPECT_EQ(mail.stray, "");
    ASSERT_EQ(mail.messages.size(), static_cast<size_t>(c.parts));
    for (int k = 1; k <= c.parts; ++k)
      CheckPart(mail.messages[k - 1], data, k, c.parts, Expected());
    if (!c.golden) continue;
    // HasFailure covers the whole test so far, so a failure at an earlier size also stops later
    // golden files from being rewritten.
    if (update != nullptr && std::string_view(update) == "1" &&
        !::testing::Test::HasFailure()) {
      // The temporary stream is closed at the end of this statement, so the read below already
      // sees the new contents.
      std::ofstream(GoldenPath(c.size), std::ios::binary) << bytes;
    }
    std::ifstream in(GoldenPath(c.size), std::ios::binary);
    std::string golden(std::istreambuf_iterator<char>(in), {});
    // Compared as a truth value so that a failure prints the path and not pages of binary text.
    EXPECT_TRUE(golden == bytes) << "differs from " << GoldenPath(c.size);
  }
}

// An empty file has no parts: the run reports success, but shows no progress line and creates no
// mail file.
TEST(FileRequest, EmptyFileSendsNothing) {
  Station st;
  PutDownload(st, "download/foo.zip", "");
  Request(st, "FOO.ZIP");
  RunResult r = st.Run({"msg.txt"}, kUtc);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, std::string(kBanner) + "\nEncoding....\nEncoding successful!");
  EXPECT_FALSE(st.Exists("mail/MAIL.IN"));
}

TEST(FileRequest, TooManyPartsGetsAnErrorReply) {
  Station st;
  // One byte more than 255 parts can carry. The 256th part would need three hex digits in its
  // name. The refusal comes before "Encoding...." is printed.
  PutDownload(st, "download/foo.zip", std::string(1264801, 'x'));
  Request(st, "FOO.ZIP");
  RunResult r = st.Run({"msg.txt"}, kUtc);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, std::string(kBanner) + "\nMax number of parts exceeded.\n");
  EXPECT_EQ(*st.ReadFile("mail/MAIL.IN"),
            CrLf("#\nSP USER1 @ TEST1 < TEST1\nKovran Error.\n\nCommand: FOO.ZIP\n\n"
                 "Result : Max number of parts exceeded.\n\n/EX\n"));
}

TEST(FileRequest, PartCommandSendsOnePart) {
  const struct {
    // 10000 bytes make three parts and 4960 just one. The accepted commands cover lower case, hex
    // numbers with 0x or 0X, and tabs between the words. The refused ones each ask for one part
    // more than the file has.
    size_t size;
    const char* command;
    int part;   // the part sent, 0: refused with result 4
    int count;  // parts of the file
  } cases[] = {
      {10000, "KOVRAN PART 3", 3, 3},     {10000, "kovran part 0x2", 2, 3},
      {10000, "KOVRAN PART 0X01", 1, 3},  {4960, "KOVRAN PART 1", 1, 1},
      {10000, "\tKOVRAN\tPART\t2", 2, 3}, {4960, "KOVRAN PART 2", 0, 1},
      {10000, "KOVRAN PART 4", 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Station st;
    std::string data = Pattern(c.size);
    PutDownload(st, "download/foo.zip", data);
    // The command stands in the second body line, so it has to be found behind ordinary text.
    Request(st, "FOO.ZIP", {"please", c.command});
    RunResult r = st.Run({"msg.txt"}, kUtc);
    EXPECT_EQ(r.status, 0);
    MailFile mail = st.Mail();
    ASSERT_EQ(mail.messages.size(), 1u);
    if (c.part == 0) {
      EXPECT_EQ(r.console, std::string(kBanner) +
                               "\nEncoding....\nFile does not contain "
                               "expected part.\nPlease resend.\n");
      // The reply repeats the title and, below it, the command in upper case, indented by nine
      // blanks to line up behind "Command: ".
      EXPECT_EQ(
          mail.messages[0].text,
          "#\nSP USER1 @ TEST1 < TEST1\nKovran Error.\n\nCommand: FOO.ZIP\n         " +
              UpperAscii(c.command) +
              "\n\nResult : File does not contain expected part.\nPlease "
              "resend.\n\n/EX\n");
      continue;
    }
    EXPECT_EQ(r.console, std::string(kBanner) + "\nEncoding...." +
                             ProgressLines("foo", c.part, c.part, c.count) +
                             "\nEncoding successful!");
    // The part is checked against the whole file, so it must hold the same bytes and numbers as it
    // would in a full answer.
    CheckPart(mail.messages[0], data, c.part, c.count, Expected());
  }
}

TEST(FileRequest, DownloadDirectoriesInTheirOrder) {
  std::vector<std::string> config = Station::DefaultConfig();
  // Three directories in one option, separated by blanks. The first exists but is empty, so the
  // search must go on to the second and stop there.
  config[1] = "first/ second/ third/";
  Station st(config);
  // Different seeds make the contents tell which directory the answer came from.
  std::string second = Pattern(100, 2), third = Pattern(100, 3);
  st.MakeDir("first");
  PutDownload(st, "second/FOO.ZIP", second);
  PutDownload(st, "third/foo.zip", third);
  Request(st, "Foo.Zip");
  RunResult r = st.Run({"msg.txt"}, kUtc);
  EXPECT_EQ(r.status, 0) << r.console;
  MailFile mail = st.Mail();
  ASSERT_EQ(mail.messages.size(), 1u);
  CheckPart(mail.messages[0], second, 1, 1, Expected());
}

// The largest original of option 7 limits the files the station receives,
// never what it sends.
TEST(FileRequest, LargestOriginalDoesNotLimitWhatIsSent) {
  std::vector<std::string> config = Station::DefaultConfig();
  // 6000 bytes is more than this limit of 5 KB, yet both parts must be sent.
  config[6] = "0 -1 5";  // received originals up to 5 KB
  Station st(config);
  std::string data = Pattern(6000);
  PutDownload(st, "download/foo.zip", data);
  Request(st, "FOO.ZIP");
  RunResult r = st.Run({"msg.txt"}, kUtc);
  EXPECT_EQ(r.status, 0) << r.console;
  MailFile mail = st.Mail();
  ASSERT_EQ(mail.messages.size(), 2u) << r.console;
  for (int part = 1; part <= 2; ++part)
    CheckPart(mail.messages[part - 1], data, part, 2, Expected());
}

// A leading separator or drive letter is dropped from the title, and the directory is shown in
// upper case with the separators the user typed. In the CP row the leading copy commands are
// skipped, and the file is found as a+b.zip but sent under the name AB.ZIP, without the plus sign.
TEST(FileRequest, SubDirectoriesAndNames) {
  const struct {
    const char* title;
    const char* file;    // where the file lies
    const char* prefix;  // of the titles
    const char* stem;
    const char* headerName;
  } cases[] = {
      {"SUB\\FOO.ZIP", "download/sub/foo.zip", "SUB\\", "foo", "FOO.ZIP"},
      {"\\SUB\\FOO.ZIP", "download/sub/foo.zip", "SUB\\", "foo", "FOO.ZIP"},
      {"C:\\SUB\\FOO.ZIP", "download/sub/foo.zip", "SUB\\", "foo", "FOO.ZIP"},
      {"sub/deep/foo.zip", "download/SUB/Deep/FOO.ZIP", "SUB/DEEP/", "foo", "FOO.ZIP"},
      {"CP DL1XYZ: CP DB0AB:A+B.ZIP", "download/a+b.zip", "", "ab", "AB.ZIP"},
      {"README", "download/readme", "", "readme", "README"},
      // A dot in a directory is not the file's extension.
      {"OLD.ERR\\README", "download/old.err/readme", "OLD.ERR\\", "readme", "README"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Station st;
    // 70 bytes fit in one part, so each title ends in .7PL whatever the file's own extension.
    std::string data = Pattern(70);
    PutDownload(st, c.file, data);
    Request(st, c.title);
    RunResult r = st.Run({"msg.txt"}, kUtc);
    EXPECT_EQ(r.status, 0) << r.console;
    MailFile mail = st.Mail();
    ASSERT_EQ(mail.messages.size(), 1u);
    Expected want;
    want.subDir = c.prefix;
    want.stem = c.stem;
    want.headerName = c.headerName;
    CheckPart(mail.messages[0], data, 1, 1, want);
  }
}

// Both commands must work together: the answer goes out as a bulletin to ALL @ WW instead of to
// the sender, and holds only part 2, the last 40 of the 5000 bytes.
TEST(FileRequest, SysopRedirectsTheAnswer) {
  Station st;
  std::string data = Pattern(5000);
  PutDownload(st, "download/foo.zip", data);
  Request(
      st, "FOO.ZIP",
      {"R:240517/1200Z @:DB0AB.#BAY.DEU.EU", "KOVRAN TO sb all @ ww", "KOVRAN PART 2"},
      "SYSOP");
  RunResult r = st.Run({"msg.txt"}, kUtc);
  EXPECT_EQ(r.status, 0) << r.console;
  MailFile mail = st.Mail();
  ASSERT_EQ(mail.messages.size(), 1u);
  Expected want;
  want.sendLine = "SB ALL @ WW < TEST1";
  CheckPart(mail.messages[0], data, 2, 2, want);
}

// The mark <+KOVRAN in the title shows that another server wrote the mail. The reply then goes to
// KOVRAN at the station named in the R: line, cut to DB0AB without its region. The file must still
// be found, so the mark may not count as part of its name.
TEST(FileRequest, AnswerFromAnotherServerGoesToThatServer) {
  const struct {
    std::vector<std::string> forward;
    const char* sendLine;
  } cases[] = {
      {{"R:240517/1200Z @:DB0AB.#BAY.DEU.EU"}, "SP KOVRAN @ DB0AB < TEST1"},
      {{}, "SP USER1 @ TEST1 < TEST1"},  // from our own BBS: to the user
  };
  for (const auto& c : cases) {
    Station st;
    std::string data = Pattern(100);
    PutDownload(st, "download/foo.zip", data);
    std::vector<std::string> body = c.forward;
    body.push_back("Thanks.");
    Request(st, "FOO.ZIP <+KOVRAN", body);
    RunResult r = st.Run({"msg.txt"}, kUtc);
    EXPECT_EQ(r.status, 0) << r.console;
    MailFile mail = st.Mail();
    ASSERT_EQ(mail.messages.size(), 1u);
    Expected want;
    want.sendLine = c.sendLine;
    CheckPart(mail.messages[0], data, 1, 1, want);
  }
}

TEST(FileRequest, FileNotFound) {
  const char* titles[] = {
      "NOFILE.ZIP",
      "SUB",          // a directory is no file
      "/KOVRAN.CFG",  // looked up inside the download directory only
  };
  for (const char* title : titles) {
    SCOPED_TRACE(title);
    Station st;
    // Makes SUB exist as a directory, so that its row tests the kind of entry and not merely a
    // missing name.
    st.MakeDir("download/sub");
    Request(st, title);
    RunResult r = st.Run({"msg.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, std::string(kBanner) + "\nFile not found, or unable to open.\n");
    EXPECT_EQ(
        *st.ReadFile("mail/MAIL.IN"),
        CrLf("#\nSP USER1 @ TEST1 < TEST1\nKovran Error.\n\nCommand: " + UpperAscii(title) +
             "\n\nResult : File not found, or unable to open.\n\n/EX\n"));
  }
}

// The answer carries the requested name FOO.ZIP, while the contents and the time stamp are those
// of the file the link points to.
TEST(FileRequest, SymbolicLinkInsideADownloadDirectoryIsFollowed) {
  Station st;
  std::string data = Pattern(300);
  PutDownload(st, "elsewhere/real.zip", data);
  ASSERT_EQ(
      symlink(st.Path("elsewhere/real.zip").c_str(), st.Path("download/foo.zip").c_str()),
      0);
  Request(st, "FOO.ZIP");
  RunResult r = st.Run({"msg.txt"}, kUtc);
  EXPECT_EQ(r.status, 0) << r.console;
  MailFile mail = st.Mail();
  ASSERT_EQ(mail.messages.size(), 1u);
  CheckPart(mail.messages[0], data, 1, 1, Expected());
}

// A name is looked up in a download directory as written, then in all upper
// case, then in all lower case, and only then by a read of the directory,
// which finds the first spelling in byte order. So a lower-case file is
// found before a mixed-case twin that sorts before it; every other choice
// is the exact spelling, else the first in byte order.
TEST(FileRequest, WhichSpellingOfTheNameIsFound) {
  const struct {
    const char* what;
    // Names that differ only in case must be separate files here, so the test needs a file system
    // that tells them apart.
    std::vector<std::string> files;  // in download/, each with its own bytes
    const char* found;               // nullptr: not found
    const char* link = nullptr;      // a dangling link of this name besides
  } cases[] = {
      {"as written", {"FOO.ZIP", "Foo.Zip", "foo.zip"}, "FOO.ZIP"},
      {"only in lower case", {"foo.zip"}, "foo.zip"},
      {"only in mixed case", {"Foo.Zip"}, "Foo.Zip"},
      {"lower case before a mixed twin", {"Foo.Zip", "foo.zip"}, "foo.zip"},
      {"two mixed twins: the first in byte order", {"fOO.zip", "Foo.Zip"}, "Foo.Zip"},
      {"a dangling link as written wins", {"foo.zip"}, nullptr, "FOO.ZIP"},
      {"a dangling link in lower case wins", {"Foo.Zip"}, nullptr, "foo.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    std::map<std::string, std::string> data;
    uint32_t seed = 10;
    for (const std::string& name : c.files) {
      // The answer is named FOO.ZIP whichever spelling was found, so only the contents can show
      // which file was taken; each one gets its own seed.
      data[name] = Pattern(100, seed++);
      PutDownload(st, "download/" + name, data[name]);
    }
    if (c.link != nullptr) {
      // Nothing named "gone" is created, so the link leads nowhere.
      ASSERT_EQ(symlink("gone", st.Path(std::string("download/") + c.link).c_str()), 0);
    }
    Request(st, "FOO.ZIP");
    RunResult r = st.Run({"msg.txt"}, kUtc);
    EXPECT_EQ(r.status, 0) << r.console;
    MailFile mail = st.Mail();
    ASSERT_EQ(mail.messages.size(), 1u);
    // The dangling link ends the search: an error reply is sent although a readable file with
    // another spelling lies beside it.
    if (c.found == nullptr) {
      EXPECT_EQ(mail.messages[0].title, "Kovran Error.");
      continue;
    }
    CheckPart(mail.messages[0], data[c.found], 1, 1, Expected());
  }
}

}  // namespace

// How kovran answers an error report: the original is found by name, size
// and time stamp, or by name and size alone when the report has no stamp
// (its receiver lost every stop line) and exactly one file fits; the answer
// is cut into correction messages of about a part's size, none of them
// without a line, numbered without a gap.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "codec/tables.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "tests/station.h"
#include "tests/two_stations.h"

namespace {

const std::string kForward = "R:261222/0412Z @:DB0XYZ.#BAY.DEU.EU";

// The missing-line list of a report: for each part its number, its line
// numbers in rows of up to 18, and "FFF".
using PartLines = std::vector<std::pair<int, std::vector<int>>>;

std::vector<std::string> ListLines(const PartLines& parts) {
  std::vector<std::string> lines;
  char word[16];
  for (const auto& [part, numbers] : parts) {
    std::snprintf(word, sizeof word, "%02X", part);
    lines.push_back(word);
    std::string row;
    for (size_t i = 0; i < numbers.size(); ++i) {
      std::snprintf(word, sizeof word, "%03X", numbers[i]);
      row += word;
      if ((i + 1) % 18 == 0) {
        lines.push_back(row);
        row.clear();
      } else {
        row += " ";
      }
    }
    lines.push_back(row + "FFF");
  }
  return lines;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> numbers;
  for (int n = from; n < to; ++n) numbers.push_back(n);
  return numbers;
}

// The message file of an error report for FOO.ZIP of |size| bytes with the
// list |parts| and the time stamp |stamp| (0: none known), sealed, as the
// host hands it over from the server of DB0XYZ.
void WriteReport(const Station& st, long size, const PartLines& parts, uint32_t stamp) {
  std::vector<std::string> sealed = {"7PLUS error report: FOO.ZIP 050 " +
                                     std::to_string(size)};
  for (const std::string& line : ListLines(parts)) sealed.push_back(line);
  char text[32];
  std::snprintf(text, sizeof text, "[%lX]", static_cast<unsigned long>(stamp));
  sealed.push_back(text);
  sealed.push_back("00");
  uint16_t crc = 0;
  for (const std::string& line : sealed) {
    for (unsigned char c : line + "\n") crc = CrcStep(crc, c);
  }
  std::snprintf(text, sizeof text, "CRC %04X", crc);
  std::vector<std::string> lines = {"SP KOVRAN < DL1ABC", "FOO.ERR <+KOVRAN", kForward, "",
                                    " go_text. FOO.ERR"};
  lines.insert(lines.end(), sealed.begin(), sealed.end());
  lines.push_back(text);
  lines.push_back(" stop_text.");
  lines.push_back("");
  st.WriteMessage("msg.txt", lines);
}

// The original |name| of the station with |data| and a fixed time of last
// change; its DOS time stamp.
uint32_t PutOriginal(const Station& st, const std::string& name, const std::string& data) {
  st.WriteFile(name, data);
  const struct timespec fixed[2] = {{1715953532, 0}, {1715953532, 0}};
  EXPECT_EQ(utimensat(AT_FDCWD, st.Path(name).c_str(), fixed, 0), 0);
  std::unique_ptr<DosFile> file = DosFile::Open(st.Path(name), OpenMode::kRead, FileKind::kBinary);
  std::optional<uint32_t> stamp = file ? DosGetTimeStamp(*file) : std::nullopt;
  if (file) file->Close();
  return stamp.value_or(0);
}

std::vector<std::string> Titles(const std::vector<MailMessage>& messages) {
  std::vector<std::string> titles;
  for (const MailMessage& m : messages) titles.push_back(m.title);
  return titles;
}

// The messages of |mail| that are not the report to the sysop.
std::vector<MailMessage> Answers(const MailFile& mail) {
  std::vector<MailMessage> answers;
  for (const MailMessage& m : mail.messages)
    if (m.sendLine != "SP SYSOP < Kovran") answers.push_back(m);
  return answers;
}

const std::string kNotFound = "\nFile not found, or unable to open.\n";

// A report without a time stamp is answered from the one file of its name
// and size in the download directories, with the bytes of the answer to a
// report that has the original's stamp, and the sysop learns which file was
// taken. Two such files, or a report without a size, are not found, as
// before.
TEST(ErrorReportAnswer, WithoutTimeStampFromTheOneFileOfThatNameAndSize) {
  const std::string data = TestData(3000, 7);
  const std::string other = TestData(2999, 7);
  const struct {
    const char* what;
    const char* dirs;  // option 2
    std::vector<std::pair<std::string, const std::string*>> files;
    long size;              // in the report
    const char* answerFrom;  // the original taken, nullptr: not found
  } cases[] = {
      {"one file", "download/", {{"download/foo.zip", &data}}, 3000, "download/FOO.ZIP"},
      {"two files of the size", "download/ second/",
       {{"download/foo.zip", &data}, {"second/foo.zip", &data}}, 3000, nullptr},
      {"the first of another size", "download/ second/",
       {{"download/foo.zip", &other}, {"second/foo.zip", &data}}, 3000, "second/FOO.ZIP"},
      {"one file, the directory named twice", "download/ download/",
       {{"download/foo.zip", &data}}, 3000, "download/FOO.ZIP"},
      {"no size in the report", "download/", {{"download/foo.zip", &data}}, 0, nullptr},
      {"a file of another size only", "download/", {{"download/foo.zip", &other}}, 3000,
       nullptr},
  };
  const PartLines list = {{1, {3, 4, 40}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> config = Station::DefaultConfig();
    config[1] = c.dirs;
    Station st(config);
    st.MakeDir("second");
    uint32_t stamp = 0;
    for (const auto& [name, bytes] : c.files) {
      uint32_t s = PutOriginal(st, name, *bytes);
      if (c.answerFrom != nullptr && DosNameEqual(name, c.answerFrom)) stamp = s;
    }
    WriteReport(st, c.size, list, 0);
    RunResult r = st.Run({"msg.txt"});
    EXPECT_EQ(r.status, 0) << r.console;
    MailFile mail = st.Mail();
    EXPECT_FALSE(st.Exists("KOVWORK.ERR"));
    if (c.answerFrom == nullptr) {
      EXPECT_EQ(r.console, std::string(kBanner) + kNotFound);
      ASSERT_EQ(mail.messages.size(), 1u);
      EXPECT_EQ(mail.messages[0].title, "Kovran Error.");
      EXPECT_NE(mail.messages[0].text.find("Result : File not found, or unable to open.\n"),
                std::string::npos);
      continue;
    }
    ASSERT_EQ(mail.messages.size(), 2u) << r.console;
    EXPECT_EQ(mail.messages[1].text,
              std::string("#\nSP SYSOP < Kovran\nKovran Report.\n\nFOO.ZIP: error report "
                          "without time stamp,\nanswered from ") +
                  c.answerFrom + " (the one file of its name and size).\n/EX\n");

    // The same report with the original's stamp, in a station of its own.
    Station stamped(config);
    stamped.MakeDir("second");
    for (const auto& [name, bytes] : c.files) PutOriginal(stamped, name, *bytes);
    WriteReport(stamped, c.size, list, stamp);
    RunResult s = stamped.Run({"msg.txt"});
    EXPECT_EQ(s.status, 0) << s.console;
    EXPECT_EQ(r.console, s.console);
    std::vector<MailMessage> expected = Answers(stamped.Mail());
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(expected[0].title, "FOO.COR <+KOVRAN");
    EXPECT_EQ(Answers(mail)[0].text, expected[0].text);
  }
}

// The road between two servers with every stop line lost on the way: the
// receiver never learns the original's time stamp, asks without it, and
// still ends with the file.
TEST(ErrorReportAnswer, LoopEndsWhenTheReceiverNeverLearntTheStamp) {
  TwoStations road;
  const std::string data = TestData(2 * kPartSize + 300, 5);
  road.a.WriteFile("download/data.bin", data);
  road.a.WriteMessage("req.txt",
                      {"SP KOVRAN < SYSOP", "DATA.BIN", "KOVRAN TO SP KOVRAN @ STNB"});
  ASSERT_EQ(road.a.Run({"req.txt"}).status, 0);
  MailFile sent = road.a.Mail();
  std::string mail;
  for (MailMessage& m : sent.messages) {
    mail += "#\n" + m.sendLine + "\n" + m.title + "\n";
    int code = 0;
    for (const std::string& line : m.body) {
      if (line.starts_with(" stop_7+.")) continue;
      if (IsCodeLine(line) && code++ == 5 && m.title == "DATA.P02 <+KOVRAN") continue;
      mail += line + "\n";
    }
    mail += "/EX\n";
  }
  road.a.WriteFile("mail/MAIL.IN", CrLf(mail));

  EXPECT_TRUE(road.Deliver(road.a, road.b).empty());
  MailFile asked = road.b.Mail();
  ASSERT_EQ(asked.messages.size(), 1u);
  EXPECT_NE(asked.messages[0].text.find("\n[0]\n00\n"), std::string::npos)
      << asked.messages[0].text;

  EXPECT_TRUE(road.Deliver(road.b, road.a).empty());
  std::vector<MailMessage> local = road.Deliver(road.a, road.b);
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].text,
            "#\nSP SYSOP < Kovran\nKovran Report.\n\nDATA.BIN: error report without "
            "time stamp,\nanswered from download/DATA.BIN (the one file of its name and "
            "size).\n/EX\n");
  EXPECT_EQ(road.b.ReadFile("converted/data.bin"), data);
  local = road.Deliver(road.b, road.a);
  ASSERT_EQ(local.size(), 1u);
  EXPECT_NE(local[0].text.find("Correction successful! 'data.bin'"), std::string::npos);
  EXPECT_TRUE(road.b.List("work").empty()) << ::testing::PrintToString(road.b.List("work"));
}

// Listed lines past the end of the original are left out, and a message of
// the answer is only begun for a line that is sent: no continuation is
// empty, and those sent are numbered without a gap.
TEST(ErrorReportAnswer, LinesPastTheEndNeverMakeAnEmptyContinuation) {
  // 100 lines: part 1 whole, lines 0 to 19 of part 2.
  const std::string data = TestData(100 * 62, 3);
  const struct {
    const char* what;
    PartLines list;
    std::vector<int> lines;  // code lines of each message sent
  } cases[] = {
      {"one message full, the rest past the end",
       {{1, Range(0, 71)}, {2, Range(20, 40)}}, {71}},
      {"one message full, a part past the end", {{1, Range(0, 71)}, {3, Range(0, 5)}},
       {71}},
      {"past the end first", {{2, Range(20, 80)}, {1, Range(0, 10)}}, {10}},
      {"two messages full, then past the end",
       {{1, Range(0, 80)}, {2, Range(0, 20)}, {1, Range(0, 42)}, {4, Range(0, 9)}},
       {71, 71}},
      {"past the end between the messages",
       {{1, Range(0, 71)}, {3, Range(0, 10)}, {2, Range(0, 9)}}, {71, 9}},
      {"past the end only", {{2, Range(20, 80)}}, {0}},
      {"all lines sent", {{1, Range(0, 80)}, {2, Range(0, 20)}}, {71, 29}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    const uint32_t stamp = PutOriginal(st, "download/foo.zip", data);
    WriteReport(st, static_cast<long>(data.size()), c.list, stamp);
    RunResult r = st.Run({"msg.txt"});
    EXPECT_EQ(r.status, 0) << r.console;
    MailFile mail = st.Mail();
    std::vector<std::string> titles = {"FOO.COR <+KOVRAN"};
    std::string console = std::string(kBanner) + "\nCreating correction file...." +
                          "Compiling: 'foo.cor'\r";
    for (size_t i = 1; i < c.lines.size(); ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "foo.c%02x", static_cast<unsigned>(i & 0xFF));
      titles.push_back(std::string(name) + " <+KOVRAN");
      console += std::string("Compiling: '") + name + "'\r";
    }
    EXPECT_EQ(Titles(mail.messages), titles);
    EXPECT_EQ(r.console, console + "\n");
    for (size_t i = 0; i < mail.messages.size() && i < c.lines.size(); ++i) {
      const MailMessage& m = mail.messages[i];
      int code = 0;
      for (const std::string& line : m.body) code += IsCodeLine(line);
      EXPECT_EQ(code, c.lines[i]) << m.title;
      ASSERT_GE(m.body.size(), 5u);
      EXPECT_EQ(m.body[m.body.size() - 4], " P00:");
      EXPECT_TRUE(m.body[m.body.size() - 3].starts_with("CRC ")) << m.text;
      EXPECT_EQ(m.body[m.body.size() - 2], " stop_text.");
    }
  }
}

}  // namespace

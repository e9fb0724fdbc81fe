// kovran's console on a terminal: the terminal gets every byte that a file
// or a pipe gets, in the same order, line feeds as CR LF, by the time the
// run has ended, also when the rows outrun what the terminal takes at once.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "tests/code_part_message.h"
#include "tests/station.h"

namespace {

// |text| as a terminal with output processing shows it: each line feed
// as CR LF.
std::string AsOnTerminal(const std::string& text) { return CrLf(text); }

// The message of part |p| as the host hands it over.
std::vector<std::string> PartMessage(const TestPart& p) {
  return CodePartMessage(p, {.titleTail = " <+KOVRAN", .after = {""}});
}

TEST(ConsoleOnTerminal, TheTerminalGetsTheBytesOfAPipe) {
  // A file of 20 parts with one character damaged in every code line but the
  // last of each part: some 3,000 progress rows, more than a pipe holds.
  const std::string data = TestData(20 * kPartSize, 9);
  std::vector<TestPart> parts = EncodeForTest(data, "rows", "bin");
  for (size_t p = 0; p < parts.size(); ++p) {
    auto& lines = parts[p].lines;
    for (size_t i = 1; i + 2 < lines.size(); ++i)
      lines[i][(i * 7 + p * 13) % 64] = OtherSymbol(lines[i], (i * 7 + p * 13) % 64);
  }
  Station piped, terminal;
  terminal.WriteFile("download/rows.bin", data);
  piped.WriteFile("download/rows.bin", data);
  for (const TestPart& p : parts) {
    piped.WriteMessage("msg.txt", PartMessage(p));
    terminal.WriteMessage("msg.txt", PartMessage(p));
    RunResult a = piped.Run({"msg.txt"});
    RunResult b = terminal.RunOnTerminal({"msg.txt"});
    ASSERT_EQ(b.status, a.status) << p.name;
    ASSERT_EQ(b.console, AsOnTerminal(a.console)) << p.name;
  }
  EXPECT_GT(piped.ReadFile("converted/rows.bin").value_or("").size(), 0u);
  EXPECT_EQ(terminal.ReadFile("converted/rows.bin"),
            piped.ReadFile("converted/rows.bin"));

  // A file request of all the parts: a row for each, and the closing words.
  piped.WriteMessage("msg.txt", {"SP KOVRAN < DL1ABC", "ROWS.BIN", "Thanks."});
  terminal.WriteMessage("msg.txt", {"SP KOVRAN < DL1ABC", "ROWS.BIN", "Thanks."});
  RunResult a = piped.Run({"msg.txt"});
  RunResult b = terminal.RunOnTerminal({"msg.txt"});
  EXPECT_EQ(b.status, a.status);
  EXPECT_EQ(b.console, AsOnTerminal(a.console));
  EXPECT_EQ(terminal.ReadFile("mail/MAIL.IN"), piped.ReadFile("mail/MAIL.IN"));
}

// A run killed part way: the terminal still shows all that the run had
// written before it died, as a pipe does.
TEST(ConsoleOnTerminal, AKilledRunLeavesTheTerminalWhatItHadWritten) {
  const std::string data = TestData(20 * kPartSize, 10);
  Station piped, terminal;
  piped.WriteFile("download/rows.bin", data);
  terminal.WriteFile("download/rows.bin", data);
  const std::vector<std::string> request = {"SP KOVRAN < DL1ABC", "ROWS.BIN", "Thanks."};
  piped.WriteMessage("msg.txt", request);
  terminal.WriteMessage("msg.txt", request);
  // The kill comes after some parts have been mailed and their rows shown.
  const std::map<std::string, std::string> kill = {{"KOVRAN_FAULTS", "write:12:KILL:MAIL.IN"}};
  RunResult a = piped.Run({"msg.txt"}, kill);
  RunResult b = terminal.RunOnTerminal({"msg.txt"}, kill);
  ASSERT_TRUE(a.signaled);
  EXPECT_TRUE(b.signaled);
  EXPECT_NE(a.console.find("rows.p0"), std::string::npos) << a.console;
  EXPECT_EQ(b.console, AsOnTerminal(a.console));
}

}  // namespace

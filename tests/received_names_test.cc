// The names a received file may take, end to end: a name that the station
// creates, reads or deletes in its working directory is refused, whatever
// the layout; any other name is decoded, and the files of later transfers
// never touch it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "common/ascii_case.h"
#include "tests/code_part_message.h"
#include "tests/station.h"

namespace {

// Where a decoded file ends up.
enum class Layout {
  kSeparate,    // the converted directory of its own: moved there
  kSame,        // working and converted directory the same: it stays
  kFailedMove,  // a file of its name is in the converted directory: it stays
};

const char* LayoutName(Layout layout) {
  switch (layout) {
    case Layout::kSeparate:
      return "converted directory of its own";
    case Layout::kSame:
      return "working directory is the converted directory";
    case Layout::kFailedMove:
      return "the move fails";
  }
  return "";
}

std::string Report(const std::string& text) {
  return "#\nSP SYSOP < Kovran\nKovran Report.\n" + text + "/EX\n";
}

class ReceivedNamesTest : public ::testing::Test {
 protected:
  // A station laid out as |layout| says for a file named |name|.
  void LayOut(Layout layout, const std::string& name) {
    auto config = Station::DefaultConfig();
    if (layout == Layout::kSame) config[4] = "work/";
    st_.WriteConfig(config);
    if (layout == Layout::kFailedMove) st_.WriteFile("converted/" + name, "older");
  }

  // Sends the parts of |data|, named |stem|.|ext| in their headers, one run
  // each. Returns the last run.
  RunResult Send(const std::string& data, const std::string& stem,
                 const std::string& ext) {
    RunResult r;
    for (const TestPart& p : EncodeForTest(data, stem, ext)) {
      st_.WriteMessage("msg.txt", CodePartMessage(p));
      r = st_.Run({"msg.txt"});
      EXPECT_EQ(r.status, 0) << r.console;
    }
    return r;
  }

  Station st_;
};

// Each name in each layout. Refused: the part stays in the working
// directory, nothing of the name is made, and the sysop is told. Accepted:
// the file is decoded, and a later transfer of the same stem leaves it as it
// is.
TEST_F(ReceivedNamesTest, NamesByWhatTheStationReaches) {
  const struct {
    const char* stem;
    const char* ext;
    size_t size;  // more than 4,960 bytes: several parts
    bool refused;
    const char* why;
  } cases[] = {
      {"game", "p00", 300, false, "no part is numbered 0"},
      {"game", "e00", 300, false, "the numbered reports begin at .e01"},
      {"game", "e02", 300, false, ".e02 is deleted only after .e01, never made here"},
      {"game", "zip", 300, false, "a plain name"},
      {"game", "p02", 300, true, "a later transfer of two parts stages it"},
      {"game", "p05", 9000, true, "a later transfer of four parts deletes it"},
      {"game", "p02", 12000, true, "its own part: a later transfer stages it"},
      {"game", "7pl", 300, true, "its own part"},
      {"game", "7mf", 300, true, "the metafile of every transfer of game"},
      {"build", "err", 300, true, "deleted with the parts of build"},
      {"game", "e01", 300, true, "deleted with the parts of game"},
      {"notes", "cor", 300, true, "staged for a correction file"},
      {"notes", "c00", 300, true, "staged for a correction file"},
      {"notes", "c1f", 300, true, "staged for a correction file"},
      {"errors", "new", 300, true, "where the desk keeps new reports"},
      {"ERRORS", "BIG", 300, true, "the withheld reports"},
      {"kovfeed", "nbr", 300, true, "the scanner's state file"},
      {"init", "srv", 300, true, "the host's settings"},
  };
  const std::string later = TestData(6000, 9);  // game.bin in two parts
  for (Layout layout : {Layout::kSeparate, Layout::kSame, Layout::kFailedMove}) {
    for (const auto& c : cases) {
      const std::string name = LowerAscii(std::string(c.stem) + "." + c.ext);
      SCOPED_TRACE(name + " (" + c.why + "), " + LayoutName(layout));
      st_.Remove("work");
      st_.Remove("converted");
      st_.Remove("mail/MAIL.IN");
      st_.MakeDir("converted");
      LayOut(layout, name);
      const std::string data = TestData(c.size, 3);
      Send(data, c.stem, c.ext);
      const std::vector<std::string> staged = st_.List("work");
      MailFile mail = st_.Mail();
      ASSERT_EQ(mail.messages.size(), 1u);
      const std::string first =
          "work/" + LowerAscii(std::string(c.stem)) + (c.size > 4960 ? ".p01" : ".7pl");
      if (c.refused) {
        EXPECT_EQ(mail.messages[0].text, Report("\nError in File: " + first +
                                                "\nReserved file name: " + name + "\n"));
        // The parts as they were staged, nothing else.
        std::vector<std::string> parts;
        for (const TestPart& p : EncodeForTest(data, c.stem, c.ext))
          parts.push_back(UpperAscii(p.name));
        EXPECT_EQ(staged, parts);
        for (const std::string& part : parts)
          EXPECT_TRUE(
              st_.ReadFile("work/" + part)->starts_with("SP KOVRAN < DL1ABC\r\n"));
        EXPECT_EQ(st_.List("converted").size(), layout == Layout::kFailedMove ? 1u : 0u);
        continue;
      }
      const std::string where =
          layout == Layout::kSeparate ? "converted/" + name : "work/" + name;
      EXPECT_EQ(st_.ReadFile(where), data);
      EXPECT_EQ(staged, layout == Layout::kSeparate ? std::vector<std::string>{}
                                                    : std::vector<std::string>{name});
      const std::string expected =
          layout == Layout::kFailedMove
              ? "\nFile '" + name +
                    "' already exist in the converted directory.\n"
                    "File was not moved.\n"
              : "\nDecoding successful! '" + name + "', " + std::to_string(c.size) +
                    " bytes.\n";
      EXPECT_EQ(mail.messages[0].text, Report(expected));

      // A later file of the same stem comes and goes past it.
      st_.Remove("mail/MAIL.IN");
      Send(later, c.stem, "bin");
      EXPECT_EQ(st_.ReadFile(where), data);
      EXPECT_EQ(st_.ReadFile((layout == Layout::kSame ? "work/" : "converted/") +
                             std::string(c.stem) + ".bin"),
                later);
    }
  }
}

// ERRORS.NEW is where the desk gathers the reports that come in while it
// runs: a received errors.new never lies in the working directory, also
// when the working directory is the converted one.
TEST_F(ReceivedNamesTest, ErrorsNewIsRefused) {
  LayOut(Layout::kSame, "errors.new");
  st_.WriteFile("work/ERRORS.BIG", "#\r\nSP A @ B < C\r\nwithheld\r\n/EX\r\n");
  Send(TestData(500, 4), "errors", "new");
  EXPECT_EQ(st_.List("work"), (std::vector<std::string>{"ERRORS.7PL", "ERRORS.BIG"}));
  MailFile mail = st_.Mail();
  ASSERT_EQ(mail.messages.size(), 1u);
  EXPECT_EQ(mail.messages[0].text,
            Report("\nError in File: work/errors.7pl\nReserved file name: errors.new\n"));
}

}  // namespace

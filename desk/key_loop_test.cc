/*
 * Feeds prepared keys to the key loop, the help box and the question box, and checks the screen,
 * the cursor and the report index afterwards. The fixture builds a list of 30 reports on a 25-row
 * screen, so 20 reports show at first. When the prepared keys run out, the loop ends with kStop,
 * which is how a test gets control back without answering a question. Screen rows are numbered
 * from 1, but the vectors of saved rows start at 0.
 */
#include "desk/key_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desk/memory_console_for_test.h"

namespace {

class KeyLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    con_ = std::make_unique<MemoryConsole>(25);
    index_ = ReportIndex::Create();
    ASSERT_TRUE(index_);
    for (int i = 0; i < 30; ++i) {
      ReportEntry e;
      e.to = "TO" + std::to_string(i);
      e.route = "DB0";
      e.title = "REPORT" + std::to_string(i);
      ASSERT_TRUE(index_->Append(e));
    }
    ASSERT_TRUE(index_->Flush());
    // In order: 25 screen rows, 20 list rows, 30 reports, current report 0. Desk keeps references
    // to the console and the index, so both must exist before it and outlive it.
    desk_ = std::make_unique<Desk>(Desk{*con_, *index_, 25, 20, 30, 0, {}});
    DrawHeader(*desk_);
    DrawPage(*desk_, 0);
  }
  std::vector<std::string> Screen() {
    std::vector<std::string> rows;
    for (int y = 1; y <= 25; ++y) rows.push_back(con_->RowText(y));
    return rows;
  }
  std::vector<std::vector<uint8_t>> Attrs() {
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 1; y <= 25; ++y) rows.push_back(con_->RowAttrs(y));
    return rows;
  }
  // Reads the record afresh from the index instead of trusting |desk_->entry|, so a toggle that
  // changed only the copy in memory would show.
  int16_t AskOf(int32_t i) {
    ReportEntry e;
    EXPECT_TRUE(index_->Read(i, e));
    return e.ask;
  }

  // Members are destroyed in reverse order, so |desk_| goes before the console and the index it
  // refers to.
  std::unique_ptr<MemoryConsole> con_;
  std::unique_ptr<ReportIndex> index_;
  std::unique_ptr<Desk> desk_;
};

TEST_F(KeyLoopTest, EnterTogglesTheReportInTheIndexAndOnItsRow) {
  // Two steps down reach report 2, which Enter sets to No; one more reaches report 3, toggled
  // twice. Report i is on screen row 6 + i, hence rows 8 and 9 below.
  con_->PushKeys({kKeyDown, kKeyDown, kKeyEnter, kKeyDown, kKeyEnter, kKeyEnter});
  EXPECT_EQ(RunKeyLoop(*desk_), LoopEnd::kStop);
  EXPECT_EQ(AskOf(2), 0);
  EXPECT_EQ(AskOf(3), 1);  // twice: as it was
  EXPECT_EQ(con_->RowText(8).substr(1, 3), " No");
  EXPECT_EQ(con_->RowText(9).substr(1, 3), "Yes");
  EXPECT_EQ(con_->RowAttrs(9)[0], kHighAttr);
  EXPECT_EQ(con_->RowAttrs(8)[0], kPlainAttr);
  // The change lives in the index: the row is drawn from it again.
  GoEnd(*desk_);
  // GoEnd put report 10 (30 - 20) on the top row, so report 2 had left the screen and is drawn
  // anew here.
  GoHome(*desk_);
  EXPECT_EQ(con_->RowText(8).substr(1, 3), " No");
}

TEST_F(KeyLoopTest, HelpBoxUntilAnyKeyThenTheScreenAsItWas) {
  MoveDown(*desk_);
  auto before = Screen();
  auto beforeAttrs = Attrs();
  // The key that closes the box must not act on the list as well: Down, for one, would move |cur|
  // off 1. The cast gives the list a single element type, int.
  for (int key : {int('x'), kKeyF1, kKeyDown, kKeyEscape}) {
    con_->PushKeys({kKeyF1, key});
    // F1, then the key that closes the box; the loop then runs out of keys.
    EXPECT_EQ(RunKeyLoop(*desk_), LoopEnd::kStop) << key;
    EXPECT_EQ(Screen(), before) << key;
    EXPECT_EQ(Attrs(), beforeAttrs) << key;
    EXPECT_EQ(desk_->cur, 1);
    EXPECT_EQ(con_->WhereY(), 2);
    EXPECT_EQ(con_->WhereX(), 1);
  }
}

// A console that keeps the screen as it was each time a key was read.
class SnapshotConsole : public MemoryConsole {
 public:
  using MemoryConsole::MemoryConsole;
  // The picture is taken before the key is handed out, while the box is still up; once ShowHelp
  // returns, the box is gone.
  int ReadKey() override {
    std::vector<std::string> rows;
    for (int y = 1; y <= Rows(); ++y) rows.push_back(RowText(y));
    shots.push_back(rows);
    return MemoryConsole::ReadKey();
  }
  std::vector<std::vector<std::string>> shots;
};

TEST_F(KeyLoopTest, HelpBoxText) {
  SnapshotConsole con(25);
  Desk desk{con, *index_, 25, 20, 30, 0, {}};
  DrawHeader(desk);
  DrawPage(desk, 0);
  std::vector<std::string> before;
  for (int y = 1; y <= 25; ++y) before.push_back(con.RowText(y));
  con.PushKeys({'q'});
  EXPECT_TRUE(ShowHelp(desk));
  ASSERT_EQ(con.shots.size(), 1u);
  // A hex escape takes in all hex digits after it, so \xBA stands in a literal of its own where
  // the text goes on with E or F.
  const std::string rows[] = {
      "\xC9" + std::string(27, '\xCD') + "\xBB",
      "\xBAUse   CURSOR KEY to move   \xBA",
      "\xBA" + std::string(27, ' ') + "\xBA",
      "\xBA"
      "ESCAPE to abort            \xBA",
      "\xBA"
      "ENTER  to toggle yes/no    \xBA",
      "\xBA       in ask correction   \xBA",
      "\xBA"
      "F-10   process and exit    \xBA",
      "\xC8" + std::string(27, '\xCD') + "\xBC",
  };
  // The box covers screen rows 10 to 17 and columns 25 to 53. Index 9 + i is row 10 + i, and the
  // text left and right of the box must be unchanged.
  const auto& shot = con.shots[0];
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(shot[9 + i].substr(24, 29), rows[i]) << "row " << 10 + i;
    EXPECT_EQ(shot[9 + i].substr(0, 24), before[9 + i].substr(0, 24)) << "row " << 10 + i;
    EXPECT_EQ(shot[9 + i].substr(53), before[9 + i].substr(53)) << "row " << 10 + i;
  }
  // Rows 18 to 20 stay as they were, and the box goes again.
  for (int y = 18; y <= 20; ++y) EXPECT_EQ(shot[y - 1], before[y - 1]);
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(con.RowText(y), before[y - 1]);
}

TEST_F(KeyLoopTest, QuestionBoxNoRestoresYesStays) {
  MoveDown(*desk_);
  auto before = Screen();
  // Keys other than Y and N, extended ones included, do nothing.
  con_->PushKeys({'x', kKeyF1, kKeyDown, kKeyEnter, 'n'});
  EXPECT_EQ(AskYesNo(*desk_, "Abort edit"), Answer::kNo);
  EXPECT_EQ(Screen(), before);
  EXPECT_EQ(con_->WhereY(), 2);
  EXPECT_EQ(desk_->cur, 1);

  // N to the abort question returns to the loop, which then takes F10; Y to the second question
  // ends it.
  con_->PushKeys({kKeyEscape, 'N', kKeyF10, 'Y'});
  EXPECT_EQ(RunKeyLoop(*desk_), LoopEnd::kProcess);
  EXPECT_EQ(con_->RowText(2), std::string(80, ' '));
  // The question is 42 bytes with its last blank, so 38 blanks fill the row and the cursor waits
  // in column 43.
  EXPECT_EQ(con_->RowText(3),
            "Process, erase ERRORS.BIG and exit (Y/N)? " + std::string(38, ' '));
  EXPECT_EQ(con_->RowText(4), std::string(80, ' '));
  EXPECT_EQ(con_->RowText(5), HeaderBorder());
  EXPECT_EQ(con_->RowText(7), before[6]);  // the list stays
  EXPECT_EQ(con_->WhereX(), 43);           // after the question
  EXPECT_EQ(con_->WhereY(), 2);            // in the window of rows 2 to 5

  con_->PushKeys({kKeyEscape, 'y'});
  EXPECT_EQ(RunKeyLoop(*desk_), LoopEnd::kAbort);
  // The box of the previous question was still up; the 62 blanks show that nothing of its longer
  // text remains.
  EXPECT_EQ(con_->RowText(3), "Abort edit (Y/N)? " + std::string(62, ' '));
}

}  // namespace

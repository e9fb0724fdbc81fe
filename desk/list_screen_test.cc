/*
 * Checks the list screen against an index of numbered reports: the bytes of a single row, the
 * header, and each way of moving the current report. A test calls Make for a screen and list size,
 * moves, and then calls CheckInvariant, which reads the report numbers back from the screen text
 * and compares them with |cur| and the cursor row. A wrong scroll or a stale highlight is thus
 * found on whichever list row it happens. The list starts on screen row 6, below five header rows.
 */
#include "desk/list_screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desk/memory_console_for_test.h"

namespace {

// The vertical bar that separates the columns, as a code page 437 byte.
const std::string kV = "\xB3";

// The number at the end of the title is what ShownOn reads back to tell which report a row shows.
ReportEntry Entry(int i, int32_t size = -1) {
  ReportEntry e;
  e.ask = 1;
  e.offset = i * 100;
  e.corSizeKb = size;
  e.to = "TO" + std::to_string(i);
  e.route = "DB0";
  e.title = "REPORT" + std::to_string(i);
  return e;
}

// A list of |n| reports on a screen of |rows| rows.
class ListTest : public ::testing::Test {
 protected:
  // Returns nothing because ASSERT_TRUE can only be used in a function returning void; hence the
  // separate call instead of a constructor.
  void Make(int rows, int n) {
    con_ = std::make_unique<MemoryConsole>(rows);
    index_ = ReportIndex::Create();
    ASSERT_TRUE(index_);
    for (int i = 0; i < n; ++i) ASSERT_TRUE(index_->Append(Entry(i)));
    ASSERT_TRUE(index_->Flush());
    // The five header rows come off the screen height: 25 rows leave a list of 20, 40 leave 35.
    desk_ = std::make_unique<Desk>(Desk{*con_, *index_, rows, rows - 5, n, 0, {}});
    DrawHeader(*desk_);
    DrawPage(*desk_, 0);
  }
  // The report shown on list row |k| (1-based), or -1 for an empty row.
  int ShownOn(int k) {
    std::string row = con_->RowText(5 + k);
    if (row == std::string(80, ' ')) return -1;
    size_t at = row.find("REPORT");
    EXPECT_NE(at, std::string::npos) << row;
    // stoi stops at the first byte that is not a digit, so the padding and the border after the
    // number do no harm.
    return std::stoi(row.substr(at + 6));
  }
  // The list row that is highlighted; 0 when none, -1 when several.
  int Highlighted() {
    int found = 0;
    for (int k = 1; k <= desk_->P; ++k) {
      auto attrs = con_->RowAttrs(5 + k);
      bool high = attrs[0] == kHighAttr;
      // The highlight must span the whole row, so all 80 attributes have to equal the first.
      for (uint8_t a : attrs) EXPECT_EQ(a, attrs[0]) << "row " << k;
      // A second highlighted row turns the result into -1, and it stays -1, since only 0 is
      // replaced by a row number.
      if (high) found = found == 0 ? k : -1;
    }
    return found;
  }
  // Checks the invariant of the list: cursor in column 1 of the row of
  // report cur, highlighted, and the rows showing consecutive reports.
  void CheckInvariant(const char* where) {
    SCOPED_TRACE(where);
    int row = con_->WhereY();
    EXPECT_EQ(con_->WhereX(), 1);
    EXPECT_EQ(Highlighted(), row);
    EXPECT_EQ(ShownOn(row), desk_->cur);
    // The cursor row counts from 1: with report 20 on row 20, the top row shows report 1.
    int top = desk_->cur - (row - 1);
    for (int k = 1; k <= desk_->P; ++k) {
      // Rows past the last report must be blank: with 7 reports from the top, row 8 expects -1.
      int expected = top + k - 1 < desk_->N ? top + k - 1 : -1;
      EXPECT_EQ(ShownOn(k), expected) << "row " << k;
    }
  }

  std::unique_ptr<MemoryConsole> con_;
  std::unique_ptr<ReportIndex> index_;
  std::unique_ptr<Desk> desk_;
};

TEST(FormatRowTest, RowsAreEightyColumnsOfCodePage437) {
  // Six bars and fields of 3, 6, 6, 6 and 53 columns make 80. The cases cover a size of -1, shown
  // as question marks, a size of 0, which is a real size, a title that fills its field, and an
  // |ask| of 5, which counts as Yes like any value but 0 here.
  const struct {
    int16_t ask;
    int32_t size;
    std::string to, route, title, row;
  } cases[] = {
      {1, 3, "KOVRAN", "DB0XYZ", "FOO.ERR <+KOVRAN",
       kV + "Yes" + kV + "     3" + kV + "KOVRAN" + kV + "DB0XYZ" + kV +
           "FOO.ERR <+KOVRAN" + std::string(37, ' ') + kV},
      {0, -1, "A", "B", "T",
       kV + " No" + kV + "???   " + kV + "A     " + kV + "B     " + kV + "T" +
           std::string(52, ' ') + kV},
      {1, 0, "A", "B", std::string(53, 'x'),
       kV + "Yes" + kV + "     0" + kV + "A     " + kV + "B     " + kV +
           std::string(53, 'x') + kV},
      {5, 999999, "A", "B", "\x81\xE1",
       kV + "Yes" + kV + "999999" + kV + "A     " + kV + "B     " + kV + "\x81\xE1" +
           std::string(51, ' ') + kV},
  };
  for (const auto& c : cases) {
    ReportEntry e;
    e.ask = c.ask;
    e.corSizeKb = c.size;
    e.to = c.to;
    e.route = c.route;
    e.title = c.title;
    EXPECT_EQ(FormatRow(e), c.row) << c.title;
    EXPECT_EQ(FormatRow(e).size(), 80u);
  }
  // A size of a million and more still fits the screen.
  ReportEntry big;
  // Eight digits overrun the six-column size field by two. The row must still be 80 bytes and end
  // in its border, so the fields after the size have to give up two columns.
  big.corSizeKb = 12345678;
  big.to = big.route = "A";
  big.title = std::string(53, 'x');
  EXPECT_EQ(FormatRow(big).size(), 80u);
  EXPECT_EQ(FormatRow(big).substr(0, 13), kV + "Yes" + kV + "12345678");
  EXPECT_EQ(FormatRow(big).back(), '\xB3');
}

TEST_F(ListTest, HeaderAndFirstPage) {
  Make(25, 30);
  // The banner is padded to 69 columns and the 11 bytes of the help hint fill the rest. The limit
  // asserted on kDeskBanner keeps this unsigned subtraction from wrapping.
  EXPECT_EQ(con_->RowText(1), std::string(kDeskBanner) +
                                  std::string(69 - kDeskBanner.size(), ' ') +
                                  "F1 for Help");
  EXPECT_EQ(con_->RowText(2), std::string(80, ' '));
  EXPECT_EQ(con_->RowText(3), "\xD5\xCD\xCD\xCD\xD1" + std::string(6, '\xCD') + "\xD1" +
                                  std::string(6, '\xCD') + "\xD1" +
                                  std::string(6, '\xCD') + "\xD1" +
                                  std::string(53, '\xCD') + "\xB8");
  EXPECT_EQ(con_->RowText(4), kV + "Ask" + kV + "Cor Kb" + kV + "To    " + kV + "Route " +
                                  kV + "Title" + std::string(48, ' ') + kV);
  EXPECT_EQ(con_->RowText(5), "\xC3\xC4\xC4\xC4\xC5" + std::string(6, '\xC4') + "\xC5" +
                                  std::string(6, '\xC4') + "\xC5" +
                                  std::string(6, '\xC4') + "\xC5" +
                                  std::string(53, '\xC4') + "\xB4");
  for (int y = 1; y <= 5; ++y)
    EXPECT_EQ(con_->RowAttrs(y), std::vector<uint8_t>(80, kHighAttr));
  EXPECT_EQ(con_->RowText(6), FormatRow(Entry(0)));
  // Twenty list rows hold reports 0 to 19, the last of them on screen row 25.
  EXPECT_EQ(con_->RowText(25), FormatRow(Entry(19)));
  CheckInvariant("first page");
}

TEST_F(ListTest, MovingScrollsAtThePageEdges) {
  Make(25, 30);
  MoveUp(*desk_);  // on report 0: nothing
  CheckInvariant("up on report 0");
  EXPECT_EQ(desk_->cur, 0);
  // From row 1, 19 steps reach row 20 without a scroll; the next step is the first that has to
  // scroll.
  for (int i = 0; i < 19; ++i) MoveDown(*desk_);
  CheckInvariant("bottom row");
  EXPECT_EQ(con_->WhereY(), 20);
  MoveDown(*desk_);  // scrolls up one row
  CheckInvariant("scrolled up");
  EXPECT_EQ(ShownOn(1), 1);
  EXPECT_EQ(desk_->cur, 20);
  // More steps than there are reports left: nine reach report 29 and the other eleven must do
  // nothing.
  for (int i = 0; i < 20; ++i) MoveDown(*desk_);
  CheckInvariant("last report");
  EXPECT_EQ(desk_->cur, 29);
  MoveDown(*desk_);  // on the last report: nothing
  CheckInvariant("down on the last report");
  EXPECT_EQ(desk_->cur, 29);
  // The cursor climbs from row 20 to row 1 while the page stands still, so the top report is 29 -
  // 19 = 10.
  for (int i = 0; i < 19; ++i) MoveUp(*desk_);
  CheckInvariant("top row");
  EXPECT_EQ(con_->WhereY(), 1);
  EXPECT_EQ(desk_->cur, 10);
  MoveUp(*desk_);  // scrolls down one row
  CheckInvariant("scrolled down");
  EXPECT_EQ(desk_->cur, 9);
  EXPECT_EQ(ShownOn(20), 28);
  // The header is never touched.
  EXPECT_EQ(con_->RowText(5).substr(0, 1), "\xC3");
}

TEST_F(ListTest, Paging) {
  Make(25, 50);  // P = 20
  PageDown(*desk_);
  CheckInvariant("page down");
  EXPECT_EQ(desk_->cur, 20);
  PageDown(*desk_);  // 20 + 40 >= 50: the last full page
  EXPECT_EQ(desk_->cur, 30);
  CheckInvariant("page down to the end");
  // A page up from 30 gives 10; the next would give -10 and stops at 0.
  PageUp(*desk_);
  EXPECT_EQ(desk_->cur, 10);
  PageUp(*desk_);
  EXPECT_EQ(desk_->cur, 0);
  MoveDown(*desk_);
  MoveDown(*desk_);
  PageUp(*desk_);  // from the top of the list
  EXPECT_EQ(desk_->cur, 0);
  CheckInvariant("page up at the top");
  // The last full page starts at 50 - 20 = 30, and the cursor goes to its top row, not to report
  // 49.
  GoEnd(*desk_);  // highlights the first report of the last full page
  EXPECT_EQ(desk_->cur, 30);
  EXPECT_EQ(con_->WhereY(), 1);
  CheckInvariant("end");
  for (int i = 0; i < 5; ++i) MoveDown(*desk_);
  GoHome(*desk_);
  EXPECT_EQ(desk_->cur, 0);
  CheckInvariant("home");
}

TEST_F(ListTest, OnePageOfReports) {
  Make(25, 7);  // N <= P: every paging shows the one page from report 0
  EXPECT_EQ(ShownOn(8), -1);
  // Each round first moves to report 2, so an operation that did nothing would be caught by the
  // check for report 0.
  for (auto op : {PageDown, PageUp, GoHome, GoEnd}) {
    MoveDown(*desk_);
    MoveDown(*desk_);
    op(*desk_);
    EXPECT_EQ(desk_->cur, 0);
    CheckInvariant("one page");
  }
  for (int i = 0; i < 10; ++i) MoveDown(*desk_);
  EXPECT_EQ(desk_->cur, 6);
  CheckInvariant("last of one page");
}

TEST_F(ListTest, TallScreen) {
  Make(40, 100);  // P = 35
  EXPECT_EQ(desk_->P, 35);
  // 34 steps reach the bottom row and two more scroll, so report 36 is current and report 2 is on
  // top.
  for (int i = 0; i < 36; ++i) MoveDown(*desk_);
  CheckInvariant("scrolled on a tall screen");
  EXPECT_EQ(ShownOn(1), 2);
  // Paging counts from the top report, not from the current one: 2 + 35 = 37, where 36 + 35 would
  // be 71.
  PageDown(*desk_);
  EXPECT_EQ(desk_->cur, 37);
  PageDown(*desk_);  // 37 + 70 >= 100
  // A page from 72 would be only partly filled, so the list stops at 100 - 35 = 65.
  EXPECT_EQ(desk_->cur, 65);
  CheckInvariant("end of a tall screen");
}

}  // namespace

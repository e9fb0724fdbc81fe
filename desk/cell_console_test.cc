/*
 * Runs window, cursor and text calls on an in-memory console and compares what they leave on the
 * screen. Calls such as GotoXY count from the window's corner, while RowText and RowAttrs take
 * screen rows, so each check also covers the shift between the two.
 */
#include <gtest/gtest.h>

#include "desk/memory_console_for_test.h"

namespace {

TEST(CellConsoleTest, LastColumnReturnsToColumnOneWithoutScrolling) {
  MemoryConsole con(25);
  con.SetWindow(1, 24, 80, 25);
  con.GotoXY(1, 2);
  con.Put(std::string(80, 'a'));
  EXPECT_EQ(con.WhereX(), 1);
  EXPECT_EQ(con.WhereY(), 2);
  con.Put("b");  // overwrites column 1 of the same row
  EXPECT_EQ(con.RowText(25), "b" + std::string(79, 'a'));
  EXPECT_EQ(con.RowText(24), std::string(80, ' '));
}

TEST(CellConsoleTest, LineFeedOnTheLastRowScrollsTheWindowOnly) {
  MemoryConsole con(25);
  con.SetWindow(1, 1, 80, 25);
  con.GotoXY(1, 5);
  con.Put("above");
  con.SetWindow(1, 10, 80, 12);
  // The window is rows 10 to 12. The third line feed comes on row 12, so "one" scrolls away, "two"
  // and "three" move up, and "four" lands on row 12.
  con.Put("one\r\ntwo\r\nthree\r\nfour");
  EXPECT_EQ(con.RowText(10).substr(0, 5), "two  ");
  EXPECT_EQ(con.RowText(11).substr(0, 5), "three");
  EXPECT_EQ(con.RowText(12).substr(0, 5), "four ");
  EXPECT_EQ(con.RowText(5).substr(0, 5), "above");
  EXPECT_EQ(con.WhereY(), 3);
  // Inserting a row at the cursor pushes the rows below down; the last one
  // is lost.
  con.GotoXY(1, 2);
  con.InsertRow();
  EXPECT_EQ(con.RowText(11), std::string(80, ' '));
  EXPECT_EQ(con.RowText(12).substr(0, 5), "three");
  EXPECT_EQ(con.RowText(13), std::string(80, ' '));
}

TEST(CellConsoleTest, NarrowWindowAndRectangles) {
  MemoryConsole con(25);
  con.Put(std::string(80, 'x'));
  SavedRect saved = con.SaveRect(25, 1, 53, 1);
  con.SetWindow(25, 1, 53, 3);
  con.SetAttr(kHighAttr);
  // The 29 dashes fill columns 25 to 53 and leave the cursor in column 1 of the same row, so the
  // CR LF is what takes the bar to row 2.
  con.Put(std::string(29, '-') + "\r\n|");
  EXPECT_EQ(con.RowText(1),
            std::string(24, 'x') + std::string(29, '-') + std::string(27, 'x'));
  EXPECT_EQ(con.RowText(2).substr(24, 1), "|");
  EXPECT_EQ(con.RowAttrs(1)[24], kHighAttr);
  EXPECT_EQ(con.RowAttrs(1)[23], kPlainAttr);
  con.RestoreRect(saved);
  EXPECT_EQ(con.RowText(1), std::string(80, 'x'));
  EXPECT_EQ(con.RowAttrs(1)[24], kPlainAttr);
  // A position outside the window is ignored.
  con.GotoXY(2, 1);
  con.GotoXY(30, 1);
  EXPECT_EQ(con.WhereX(), 2);
}

}  // namespace

/*
 * Draws the reports as a table and moves the highlight through it. DrawHeader fills rows 1 to 5,
 * then DrawPage sets the window to the rows below, which the movement functions rely on for
 * scrolling without touching the header. No top row is stored: it follows from desk.cur and the
 * cursor row, so the cursor must stay on the current report. Single steps redraw two rows, while
 * paging, Home and End draw a whole page.
 */
#include "desk/list_screen.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr char kV = '\xB3';  // vertical line
// Takes what is left of 80 columns: 3 + 6 + 6 + 6 for the other columns and 6 vertical lines make
// 27.
constexpr int kTitleWidth = 53;

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// A line of the table: |l|, then the five columns of |fill| separated by
// |sep|, then |r|.
std::string TableLine(char l, char fill, char sep, char r) {
  return l + Repeat(fill, 3) + sep + Repeat(fill, 6) + sep + Repeat(fill, 6) + sep +
         Repeat(fill, 6) + sep + Repeat(fill, kTitleWidth) + r;
}

}  // namespace

std::string FormatRow(const ReportEntry& entry) {
  char size[24];
  if (entry.corSizeKb < 0) {
    std::snprintf(size, sizeof size, "???");
  } else {
    std::snprintf(size, sizeof size, "%6ld", static_cast<long>(entry.corSizeKb));
  }
  char row[160];
  std::snprintf(row, sizeof row, "%c%s%c%-6s%c%-6.6s%c%-6.6s%c%-53.53s%c", kV,
                entry.ask != 0 ? "Yes" : " No", kV, size, kV, entry.to.c_str(), kV,
                entry.route.c_str(), kV, entry.title.c_str(), kV);
  std::string text(row);
  // A size of a million or more would push the row past the screen.
  if (text.size() > kScreenColumns) {
    // With size 12345678 the row has 82 characters; it is cut to 79 and closed with the line
    // again, which costs the title two columns.
    text.resize(kScreenColumns - 1);
    text += kV;
  }
  return text;
}

std::string HeaderBorder() { return TableLine('\xD5', '\xCD', '\xD1', '\xB8'); }

void DrawHeader(Desk& desk) {
  Console& con = desk.con;
  con.SetWindow(1, 1, kScreenColumns, 5);
  con.SetAttr(kHighAttr);
  con.Clear();
  char first[96];
  // 69 columns and the 11 of the help hint fill the row.
  std::snprintf(first, sizeof first, "%-69.69sF1 for Help",
                std::string(kDeskBanner).c_str());
  std::string names = std::string(1, kV) + "Ask" + kV + "Cor Kb" + kV + "To    " + kV +
                      "Route " + kV + "Title" + Repeat(' ', kTitleWidth - 5) + kV;
  con.Put(std::string(first) + "\r\n\r\n" + HeaderBorder() + "\r\n" + names + "\r\n" +
          TableLine('\xC3', '\xC4', '\xC5', '\xB4'));
}

// |top| must be the number of an existing report, since its record is read again after the loop.
void DrawPage(Desk& desk, int32_t top) {
  Console& con = desk.con;
  con.SetWindow(1, 6, kScreenColumns, desk.H);
  con.SetAttr(kPlainAttr);
  con.Clear();
  desk.cur = top;
  desk.index.Seek(top);
  for (int k = 0; k < desk.P && top + k < desk.N; ++k) {
    desk.index.ReadNext(desk.entry);
    con.GotoXY(1, k + 1);
    con.Put(FormatRow(desk.entry));
  }
  con.GotoXY(1, 1);
  // The loop has left the last report of the page in desk.entry; ToggleAsk needs the current one
  // there.
  desk.index.Read(top, desk.entry);
  con.SetAttr(kHighAttr);
  con.Put(FormatRow(desk.entry));
}

void MoveUp(Desk& desk) {
  if (desk.cur == 0) return;
  Console& con = desk.con;
  con.GotoXY(1, con.WhereY());
  con.SetAttr(kPlainAttr);
  desk.index.Read(desk.cur, desk.entry);
  con.Put(FormatRow(desk.entry));
  desk.cur -= 1;
  desk.index.Read(desk.cur, desk.entry);
  if (con.WhereY() > 1) {
    con.GotoXY(1, con.WhereY() - 1);
  } else {
    // On the top row the list shifts down instead, and the cursor stays on row 1.
    con.InsertRow();
  }
  con.SetAttr(kHighAttr);
  con.GotoXY(1, con.WhereY());
  con.Put(FormatRow(desk.entry));
}

void MoveDown(Desk& desk) {
  if (desk.cur >= desk.N - 1) return;
  Console& con = desk.con;
  con.GotoXY(1, con.WhereY());
  con.SetAttr(kPlainAttr);
  desk.index.Read(desk.cur, desk.entry);
  con.Put(FormatRow(desk.entry));
  // Follows the Read of report cur, so it fetches cur + 1.
  desk.index.ReadNext(desk.entry);
  // A full row leaves the cursor on that row, so this goes down exactly one; on the bottom row it
  // scrolls the window.
  con.Put("\r\n");
  con.SetAttr(kHighAttr);
  con.Put(FormatRow(desk.entry));
  desk.cur += 1;
}

namespace {

// With report 20 on row 20 the top report is 1.
int32_t TopReport(const Desk& desk) { return desk.cur - (desk.con.WhereY() - 1); }
int32_t LastPageTop(const Desk& desk) { return std::max<int32_t>(0, desk.N - desk.P); }

}  // namespace

void GoHome(Desk& desk) { DrawPage(desk, 0); }

void GoEnd(Desk& desk) { DrawPage(desk, LastPageTop(desk)); }

void PageUp(Desk& desk) {
  DrawPage(desk, std::max<int32_t>(0, TopReport(desk) - desk.P));
}

void PageDown(Desk& desk) {
  // In 64 bits, so that adding two pages cannot overflow. With N = 50 and P = 20, top 0 goes to 20
  // (40 < 50), and top 20 to the last full page at 30 (60 is not below 50).
  int64_t t = TopReport(desk);
  DrawPage(desk,
           t + 2 * int64_t(desk.P) < desk.N ? int32_t(t + desk.P) : LastPageTop(desk));
}

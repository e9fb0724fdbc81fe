// The list screen of the desk: the header, one row of 80 columns per report
// with the current one highlighted, and the movement of the current row.
// Rows are drawn from the report index one record at a time.
#ifndef DESK_LIST_SCREEN_H_
#define DESK_LIST_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "desk/console.h"
#include "desk/report_index.h"

// The first line of the screen and of every text the desk prints.
inline constexpr std::string_view kDeskBanner =
    "KOVDESK 1.00 - error report desk of kovran, by the kovran authors";
static_assert(kDeskBanner.size() <= 69);

// The state of the list. While the list is shown the cursor stands in
// column 1 of the row of report |cur|, that row is highlighted, and the top
// row shows report cur - (cursor row - 1). |entry| is the record last read
// or written.
struct Desk {
  Console& con;
  ReportIndex& index;
  int H = 25;     // rows of the screen
  int P = 20;     // rows of the list: H - 5
  int32_t N = 0;  // reports in the index
  int32_t cur = 0;
  ReportEntry entry;
};

// The 80 code page 437 bytes of the row of |entry|.
std::string FormatRow(const ReportEntry& entry);

// The top border line of the header (also the bottom of the question box).
std::string HeaderBorder();

void DrawHeader(Desk& desk);
// cur = |top|; draws the list from report |top|, highlight on the first row.
void DrawPage(Desk& desk, int32_t top);
void MoveUp(Desk& desk);
void MoveDown(Desk& desk);
void PageUp(Desk& desk);
void PageDown(Desk& desk);
void GoHome(Desk& desk);
void GoEnd(Desk& desk);

#endif  // DESK_LIST_SCREEN_H_

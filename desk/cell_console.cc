/*
 * Keeps a text window, a cursor and an attribute over a grid of cells and turns text, clearing,
 * scrolling and rectangle copies into single cell reads and writes. The cursor is held in screen
 * positions and is converted to and from window positions at the interface; SetWindow, GotoXY and
 * Put keep it inside the window. All drawing ends in WriteCell, ReadCell or the virtual ShiftRows,
 * which a derived class may replace.
 */
#include "desk/cell_console.h"

#include <algorithm>

CellConsole::CellConsole(int rows) : rows_(std::max(rows, 1)), bottom_(rows_) {}

void CellConsole::SetWindow(int left, int top, int right, int bottom) {
  left_ = std::clamp(left, 1, kScreenColumns);
  // Each far edge is clamped from the near one just set, so the window is at least one cell: left
  // 90, right 10 gives column 80 alone.
  right_ = std::clamp(right, left_, kScreenColumns);
  top_ = std::clamp(top, 1, rows_);
  bottom_ = std::clamp(bottom, top_, rows_);
  x_ = left_;
  y_ = top_;
}

void CellConsole::GetWindow(int& left, int& top, int& right, int& bottom) const {
  left = left_;
  top = top_;
  right = right_;
  bottom = bottom_;
}

void CellConsole::GotoXY(int x, int y) {
  // A position outside the window is ignored, as on the DOS console.
  int sx = left_ + x - 1;
  int sy = top_ + y - 1;
  // In a window of columns 25 to 53, x 29 is the last accepted value: 25 + 29 - 1 = 53.
  if (x < 1 || sx > right_ || y < 1 || sy > bottom_) return;
  x_ = sx;
  y_ = sy;
}

void CellConsole::Clear() {
  for (int y = top_; y <= bottom_; ++y) {
    for (int x = left_; x <= right_; ++x) WriteCell(x, y, Cell{' ', attr_});
  }
  x_ = left_;
  y_ = top_;
}

void CellConsole::InsertRow() {
  ShiftRows(left_, y_, right_, bottom_, false, Cell{' ', attr_});
}

void CellConsole::LineFeed() {
  if (y_ < bottom_) {
    ++y_;
  } else {
    ShiftRows(left_, top_, right_, bottom_, true, Cell{' ', attr_});
  }
}

void CellConsole::Put(std::string_view text) {
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\r') {
      x_ = left_;
    } else if (c == '\n') {
      LineFeed();
    } else {
      WriteCell(x_, y_, Cell{c, attr_});
      x_ = x_ < right_ ? x_ + 1 : left_;
    }
  }
}

SavedRect CellConsole::SaveRect(int left, int top, int right, int bottom) const {
  SavedRect rect;
  rect.left = std::clamp(left, 1, kScreenColumns);
  rect.right = std::clamp(right, rect.left, kScreenColumns);
  rect.top = std::clamp(top, 1, rows_);
  rect.bottom = std::clamp(bottom, rect.top, rows_);
  for (int y = rect.top; y <= rect.bottom; ++y) {
    for (int x = rect.left; x <= rect.right; ++x) rect.cells.push_back(ReadCell(x, y));
  }
  return rect;
}

void CellConsole::RestoreRect(const SavedRect& rect) {
  size_t i = 0;
  for (int y = rect.top; y <= rect.bottom; ++y) {
    for (int x = rect.left; x <= rect.right && i < rect.cells.size(); ++x) {
      WriteCell(x, y, rect.cells[i++]);
    }
  }
}

void CellConsole::ShiftRows(int left, int top, int right, int bottom, bool up,
                            Cell fill) {
  // The copy starts at the row that is lost, so each row is read before it is overwritten; the
  // other direction would repeat one row through the window.
  if (up) {
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x <= right; ++x) WriteCell(x, y, ReadCell(x, y + 1));
    }
  } else {
    for (int y = bottom; y > top; --y) {
      for (int x = left; x <= right; ++x) WriteCell(x, y, ReadCell(x, y - 1));
    }
  }
  int freed = up ? bottom : top;
  for (int x = left; x <= right; ++x) WriteCell(x, freed, fill);
}

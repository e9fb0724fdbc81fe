/*
 * Keeps the screen as one row-major vector of cells and the keys as a first-in, first-out queue,
 * so that drawing and input need no terminal.
 */
#include "desk/memory_console.h"

#include <algorithm>

// At least one row is allocated, even when |rows| is zero or negative.
MemoryConsole::MemoryConsole(int rows)
    : CellConsole(rows),
      cells_(static_cast<size_t>(std::max(rows, 1)) * kScreenColumns) {}

void MemoryConsole::PushKeys(const std::vector<int>& keys) {
  keys_.insert(keys_.end(), keys.begin(), keys.end());
}

int MemoryConsole::ReadKey() {
  if (keys_.empty()) return kKeyStop;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

void MemoryConsole::WriteCell(int x, int y, Cell cell) {
  // Coordinates count from 1 and must lie on the screen: with 80 columns, x = 3, y = 2 is cell 82.
  cells_[static_cast<size_t>(y - 1) * kScreenColumns + (x - 1)] = cell;
}

Cell MemoryConsole::ReadCell(int x, int y) const {
  return cells_[static_cast<size_t>(y - 1) * kScreenColumns + (x - 1)];
}

std::string MemoryConsole::RowText(int y) const {
  std::string text;
  for (int x = 1; x <= kScreenColumns; ++x) text += static_cast<char>(ReadCell(x, y).ch);
  return text;
}

std::vector<uint8_t> MemoryConsole::RowAttrs(int y) const {
  std::vector<uint8_t> attrs;
  for (int x = 1; x <= kScreenColumns; ++x) attrs.push_back(ReadCell(x, y).attr);
  return attrs;
}

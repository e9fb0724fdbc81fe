// The console in memory, for tests: the screen is a grid of cells that a
// test reads back, and keys come from a queue that the test fills. Only
// tests and the fuzz targets include it; no program has it.
#ifndef DESK_MEMORY_CONSOLE_FOR_TEST_H_
#define DESK_MEMORY_CONSOLE_FOR_TEST_H_

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "desk/cell_console.h"

class MemoryConsole : public CellConsole {
 public:
  explicit MemoryConsole(int rows)
      : CellConsole(rows), cells_(static_cast<size_t>(std::max(rows, 1)) * kScreenColumns) {}

  // Keys that ReadKey hands out in order; kKeyStop once they run out.
  void PushKeys(const std::vector<int>& keys) {
    keys_.insert(keys_.end(), keys.begin(), keys.end());
  }
  int ReadKey() override {
    if (keys_.empty()) return kKeyStop;
    int key = keys_.front();
    keys_.pop_front();
    return key;
  }
  void Show() override {}

  // The 80 bytes of screen row |y|, and their attributes.
  std::string RowText(int y) const {
    std::string text;
    for (int x = 1; x <= kScreenColumns; ++x) text += static_cast<char>(ReadCell(x, y).ch);
    return text;
  }
  std::vector<uint8_t> RowAttrs(int y) const {
    std::vector<uint8_t> attrs;
    for (int x = 1; x <= kScreenColumns; ++x) attrs.push_back(ReadCell(x, y).attr);
    return attrs;
  }
  int cursorX() const { return CursorX(); }
  int cursorY() const { return CursorY(); }

 protected:
  void WriteCell(int x, int y, Cell cell) override { cells_[Offset(x, y)] = cell; }
  Cell ReadCell(int x, int y) const override { return cells_[Offset(x, y)]; }

 private:
  static size_t Offset(int x, int y) {
    return static_cast<size_t>(y - 1) * kScreenColumns + (x - 1);
  }

  std::vector<Cell> cells_;
  std::deque<int> keys_;
};

#endif  // DESK_MEMORY_CONSOLE_FOR_TEST_H_

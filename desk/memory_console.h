// The console in memory, for tests: the screen is a grid of cells that a
// test reads back, and keys come from a queue that the test fills.
#ifndef DESK_MEMORY_CONSOLE_H_
#define DESK_MEMORY_CONSOLE_H_

#include <deque>
#include <string>
#include <vector>

#include "desk/cell_console.h"

class MemoryConsole : public CellConsole {
 public:
  explicit MemoryConsole(int rows);

  // Keys that ReadKey hands out in order; kKeyStop once they run out.
  void PushKeys(const std::vector<int>& keys);
  int ReadKey() override;
  void Show() override {}

  // The 80 bytes of screen row |y|, and their attributes.
  std::string RowText(int y) const;
  std::vector<uint8_t> RowAttrs(int y) const;
  int cursorX() const { return CursorX(); }
  int cursorY() const { return CursorY(); }

 protected:
  void WriteCell(int x, int y, Cell cell) override;
  Cell ReadCell(int x, int y) const override;

 private:
  std::vector<Cell> cells_;
  std::deque<int> keys_;
};

#endif  // DESK_MEMORY_CONSOLE_H_

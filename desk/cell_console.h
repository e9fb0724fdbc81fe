// The window, cursor and text rules of Console (see console.h) written once
// over a grid of cells; an implementation supplies the cells and the keys.
#ifndef DESK_CELL_CONSOLE_H_
#define DESK_CELL_CONSOLE_H_

#include "desk/console.h"

class CellConsole : public Console {
 public:
  int Rows() const override { return rows_; }
  void SetWindow(int left, int top, int right, int bottom) override;
  void GetWindow(int& left, int& top, int& right, int& bottom) const override;
  void GotoXY(int x, int y) override;
  int WhereX() const override { return x_ - left_ + 1; }
  int WhereY() const override { return y_ - top_ + 1; }
  void SetAttr(uint8_t attr) override { attr_ = attr; }
  void Clear() override;
  void InsertRow() override;
  void Put(std::string_view text) override;
  SavedRect SaveRect(int left, int top, int right, int bottom) const override;
  void RestoreRect(const SavedRect& rect) override;

 protected:
  // |rows| >= 1; the window starts as the whole screen.
  explicit CellConsole(int rows);

  // The cell at screen column |x| (1..80), row |y| (1..Rows()).
  virtual void WriteCell(int x, int y, Cell cell) = 0;
  virtual Cell ReadCell(int x, int y) const = 0;
  // Moves the rows |top|..|bottom| of columns |left|..|right| up by one
  // (|up|) or down by one, and fills the row that comes free with |fill|.
  virtual void ShiftRows(int left, int top, int right, int bottom, bool up, Cell fill);

  // The cursor in screen positions.
  int CursorX() const { return x_; }
  int CursorY() const { return y_; }

 private:
  void LineFeed();

  int rows_;
  int left_ = 1, top_ = 1, right_ = kScreenColumns, bottom_;
  int x_ = 1, y_ = 1;
  uint8_t attr_ = kPlainAttr;
};

#endif  // DESK_CELL_CONSOLE_H_

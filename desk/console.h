// The text console of the desk: an 80-column screen of |Rows()| rows, one
// text window inside it, a cursor, a current attribute, and key input. Two
// implementations: the terminal (curses_console.h) and, for tests, an
// in-memory screen (memory_console_for_test.h). The list and key handling
// use only this.
//
// Coordinates are 1-based. Screen positions (SetWindow, SaveRect) count from
// the top left corner of the screen; cursor positions (GotoXY, WhereX,
// WhereY) from the top left corner of the window. Text is code page 437:
// Put writes one cell per byte, except
//   CR  cursor to column 1 of its row;
//   LF  cursor one row down; on the window's last row the window's contents
//       scroll up one row instead and the cursor stays;
// and a byte written into the window's last column leaves the cursor in
// column 1 of the same row (no advance, no scrolling).
#ifndef DESK_CONSOLE_H_
#define DESK_CONSOLE_H_

#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr int kScreenColumns = 80;

// Text attributes: light grey on black, and black on light grey.
inline constexpr uint8_t kPlainAttr = 0x07;
inline constexpr uint8_t kHighAttr = 0x70;

// Key codes: a character gives its code (1 to 255); an extended key gives
// its scan code times 256.
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEscape = 27;
inline constexpr int kKeyF1 = 0x3B00;
inline constexpr int kKeyF10 = 0x4400;
inline constexpr int kKeyHome = 0x4700;
inline constexpr int kKeyUp = 0x4800;
inline constexpr int kKeyPgUp = 0x4900;
inline constexpr int kKeyEnd = 0x4F00;
inline constexpr int kKeyDown = 0x5000;
inline constexpr int kKeyPgDn = 0x5100;
// Any other extended key (one without a meaning on the desk).
inline constexpr int kKeyOtherExtended = 0x0100;
// Not a key: a signal asked the program to end.
inline constexpr int kKeyStop = -1;

// One cell of the screen: a code page 437 byte and its attribute.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = kPlainAttr;
  bool operator==(const Cell&) const = default;
};

// A saved screen rectangle (SaveRect, RestoreRect).
struct SavedRect {
  int left = 1, top = 1, right = 1, bottom = 1;
  std::vector<Cell> cells;  // row by row
};

class Console {
 public:
  virtual ~Console() = default;

  virtual int Rows() const = 0;

  // The window, in screen positions; the cursor moves to its top left.
  virtual void SetWindow(int left, int top, int right, int bottom) = 0;
  virtual void GetWindow(int& left, int& top, int& right, int& bottom) const = 0;
  virtual void GotoXY(int x, int y) = 0;
  virtual int WhereX() const = 0;
  virtual int WhereY() const = 0;
  virtual void SetAttr(uint8_t attr) = 0;
  // Fills the window with blanks in the current attribute; cursor to 1,1.
  virtual void Clear() = 0;
  // Inserts a blank row at the cursor row; the rows below move down one and
  // the window's last row is lost.
  virtual void InsertRow() = 0;
  virtual void Put(std::string_view text) = 0;

  virtual SavedRect SaveRect(int left, int top, int right, int bottom) const = 0;
  virtual void RestoreRect(const SavedRect& rect) = 0;

  // Shows what was drawn, then waits for one key; kKeyStop when a signal
  // asked the program to end.
  virtual int ReadKey() = 0;
  // Shows what was drawn (ReadKey does this itself).
  virtual void Show() = 0;
};

#endif  // DESK_CONSOLE_H_

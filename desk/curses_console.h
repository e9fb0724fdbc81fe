// The console on the terminal through curses (wide characters, UTF-8): the
// code page 437 bytes of the screen are shown as their Unicode characters,
// attribute 0x70 as reverse video. Curses runs on the terminal's alternate
// screen from Start to End, so the plain terminal text stays as it was.
#ifndef DESK_CURSES_CONSOLE_H_
#define DESK_CURSES_CONSOLE_H_

#include <memory>

#include "desk/cell_console.h"

class CursesConsole : public CellConsole {
 public:
  // Starts curses with |rows| rows of the desk; nullptr when the terminal
  // cannot be used.
  static std::unique_ptr<CursesConsole> Start(int rows);
  ~CursesConsole() override;
  // Ends curses and puts the terminal back; also done by the destructor.
  void End();

  int ReadKey() override;
  void Show() override;

 protected:
  void WriteCell(int x, int y, Cell cell) override;
  Cell ReadCell(int x, int y) const override;
  void ShiftRows(int left, int top, int right, int bottom, bool up, Cell fill) override;

 private:
  explicit CursesConsole(int rows);
  // What the screen holds, so that rectangles can be saved without asking
  // the terminal.
  std::unique_ptr<Cell[]> cells_;
  void* screen_ = nullptr;  // the curses SCREEN
  bool running_ = false;
};

// The Unicode character of a code page 437 byte.
wchar_t Cp437ToUnicode(unsigned char byte);

#endif  // DESK_CURSES_CONSOLE_H_

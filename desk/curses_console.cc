/*
 * Shows the cell grid on a terminal through wide-character curses and turns curses input into the
 * desk's key codes. Start sets up the terminal and makes the object, WriteCell and ShiftRows
 * change the shadow grid cells_ and the curses window together, Show sends the changes out, and
 * End gives the terminal back. Curses has one current screen that these methods draw on through
 * stdscr, so drawing must lie between Start and End.
 */
#include "desk/curses_console.h"

#include <curses.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "desk/terminal.h"

namespace {

// Code page 437 in Unicode; the control codes show as the glyphs that the
// PC's screen had for them, NUL as a blank.
constexpr wchar_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB,
    0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C,
    0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194,
    0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031,
    0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045,
    0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059,
    0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063,
    0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D,
    0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C,
    0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564,
    0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588,
    0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3,
    0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219,
    0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// A key read waits this long before it looks at the stop flag again.
constexpr int kKeyPollMillis = 200;

// Several curses codes stand for one key because terminals and keypads report it differently;
// Home, for one, may arrive as KEY_HOME, KEY_FIND or KEY_A1. Codes not listed still give a key, so
// the caller sees that something was pressed.
int ExtendedKey(wint_t code) {
  switch (code) {
    case KEY_F(1):
      return kKeyF1;
    case KEY_F(10):
      return kKeyF10;
    case KEY_HOME:
    case KEY_FIND:
    case KEY_A1:
      return kKeyHome;
    case KEY_END:
    case KEY_SELECT:
    case KEY_C1:
      return kKeyEnd;
    case KEY_UP:
      return kKeyUp;
    case KEY_DOWN:
      return kKeyDown;
    case KEY_PPAGE:
    case KEY_A3:
      return kKeyPgUp;
    case KEY_NPAGE:
    case KEY_C3:
      return kKeyPgDn;
    case KEY_ENTER:
      return kKeyEnter;
    default:
      return kKeyOtherExtended;
  }
}

}  // namespace

wchar_t Cp437ToUnicode(unsigned char byte) { return kCp437[byte]; }

CursesConsole::CursesConsole(int rows)
    : CellConsole(rows), cells_(new Cell[static_cast<size_t>(Rows()) * kScreenColumns]) {}

std::unique_ptr<CursesConsole> CursesConsole::Start(int rows) {
  // Text already buffered for stdout goes out before curses starts to draw on the same stream.
  std::fflush(stdout);
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) return nullptr;
  std::unique_ptr<CursesConsole> con(new CursesConsole(rows));
  con->screen_ = screen;
  // From here on the destructor restores the terminal, also when the owner just drops the object.
  con->running_ = true;
  cbreak();  // Ctrl-C still raises SIGINT
  noecho();
  nonl();  // Enter reads as CR
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(25);  // a lone Escape acts at once
  curs_set(1);
  // wget_wch gives up after this time, which lets ReadKey look at the stop flag while no key
  // comes.
  wtimeout(stdscr, kKeyPollMillis);
  erase();
  return con;
}

CursesConsole::~CursesConsole() { End(); }

void CursesConsole::End() {
  if (!running_) return;
  running_ = false;
  endwin();
  std::fflush(stdout);
  delscreen(static_cast<SCREEN*>(screen_));
}

void CursesConsole::Show() {
  move(CursorY() - 1, CursorX() - 1);
  refresh();
}

int CursesConsole::ReadKey() {
  Show();
  int idle = 0;
  for (;;) {
    if (StopRequested()) return kKeyStop;
    auto start = std::chrono::steady_clock::now();
    wint_t code = 0;
    int kind = wget_wch(stdscr, &code);
    if (kind == KEY_CODE_YES) {
      if (code == KEY_RESIZE) continue;
      return ExtendedKey(code);
    }
    if (kind == OK) {
      if (code == '\r' || code == '\n') return kKeyEnter;
      // Larger character codes must not pass through, since they could equal an extended key:
      // 0x4800 is kKeyUp.
      return code < 256 ? static_cast<int>(code) : kKeyOtherExtended;
    }
    // A read that ends at once without a key again and again: the input
    // is gone.
    auto waited = std::chrono::steady_clock::now() - start;
    // A normal timeout takes about 200 ms; a return within 50 ms counts as idle, and the 51st in a
    // row ends the wait. One slow read starts the count again.
    if (waited < std::chrono::milliseconds(kKeyPollMillis / 4)) {
      if (++idle > 50) return kKeyStop;
    } else {
      idle = 0;
    }
  }
}

void CursesConsole::WriteCell(int x, int y, Cell cell) {
  // The byte itself is kept for ReadCell, as its glyph cannot be turned back: bytes 0 and 32 both
  // show as a blank. Cell x 3, y 2 has index 1 * 80 + 2 = 82.
  cells_[static_cast<size_t>(y - 1) * kScreenColumns + (x - 1)] = cell;
  wchar_t text[2] = {Cp437ToUnicode(cell.ch), 0};
  cchar_t cc;
  setcchar(&cc, text, cell.attr == kHighAttr ? A_REVERSE : A_NORMAL, 0, nullptr);
  // The last cell of the screen gives an error because the cursor cannot
  // move on, but is written.
  mvadd_wch(y - 1, x - 1, &cc);
}

Cell CursesConsole::ReadCell(int x, int y) const {
  return cells_[static_cast<size_t>(y - 1) * kScreenColumns + (x - 1)];
}

void CursesConsole::ShiftRows(int left, int top, int right, int bottom, bool up,
                              Cell fill) {
  // A curses scroll region spans the full width, so a narrower window would drag its neighbours
  // along; that case and a single row go cell by cell.
  if (left != 1 || right != kScreenColumns || top == bottom) {
    CellConsole::ShiftRows(left, top, right, bottom, up, fill);
    return;
  }
  // Whole rows: let the terminal scroll them, and move the cells alike.
  Cell* rows = cells_.get();
  const size_t width = kScreenColumns;
  if (up) {
    for (int y = top; y < bottom; ++y) {
      std::copy_n(rows + y * width, width, rows + (y - 1) * width);
    }
  } else {
    for (int y = bottom; y > top; --y) {
      std::copy_n(rows + (y - 2) * width, width, rows + (y - 1) * width);
    }
  }
  int freed = up ? bottom : top;
  std::fill_n(rows + (freed - 1) * width, width, fill);
  wattrset(stdscr, fill.attr == kHighAttr ? A_REVERSE : A_NORMAL);
  // wscrl fills the freed row with the window's background, so that is set to the fill's look for
  // the moment; unlike wbkgd, wbkgdset leaves the cells already drawn alone.
  wbkgdset(stdscr, ' ' | (fill.attr == kHighAttr ? A_REVERSE : A_NORMAL));
  scrollok(stdscr, TRUE);
  wsetscrreg(stdscr, top - 1, bottom - 1);
  wscrl(stdscr, up ? 1 : -1);
  wsetscrreg(stdscr, 0, LINES - 1);
  // Scrolling goes off again, or writing the last cell of the screen would scroll it.
  scrollok(stdscr, FALSE);
  wbkgdset(stdscr, ' ' | A_NORMAL);
  wattrset(stdscr, A_NORMAL);
}

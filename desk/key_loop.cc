/*
 * Turns keys into changes of the list until one of them ends the edit. RunKeyLoop reads a key and
 * calls a movement function, ToggleAsk, ShowHelp or AskYesNo, all of which work on the one Desk.
 * The boxes save the cells they cover, set a window of their own and put both back, because the
 * list functions take the current report's row from the cursor. A stop key read inside a box is
 * passed up, so that the loop ends as well.
 */
#include "desk/key_loop.h"

#include <string>

namespace {

// The help box: eight rows of 29 characters, drawn from row 10, column 25.
constexpr std::string_view kHelpRows[] = {
    "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB",
    "\xBAUse   CURSOR KEY to move   \xBA",
    "\xBA                           \xBA",
    "\xBA"
    "ESCAPE to abort            \xBA",
    "\xBA"
    "ENTER  to toggle yes/no    \xBA",
    "\xBA       in ask correction   \xBA",
    "\xBA"
    "F-10   process and exit    \xBA",
    "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC",
};
// 29 is the width of the help window, columns 25 to 53. Rows whose text starts with E or F are
// split after \xBA, since the letter would otherwise be read as another hex digit of the escape.
static_assert(kHelpRows[0].size() == 29 && kHelpRows[1].size() == 29 &&
              kHelpRows[3].size() == 29 && kHelpRows[6].size() == 29 &&
              kHelpRows[7].size() == 29);

constexpr int kHelpLeft = 25, kHelpTop = 10, kHelpRight = 53, kHelpBottom = 20;

// The window and cursor of the console, to be put back after a box.
struct Place {
  // x and y count from the corner of the window, not of the screen.
  int left, top, right, bottom, x, y;
};

Place Remember(const Console& con) {
  Place p;
  con.GetWindow(p.left, p.top, p.right, p.bottom);
  p.x = con.WhereX();
  p.y = con.WhereY();
  return p;
}

void Restore(Console& con, const Place& p) {
  // The window goes first, because the cursor position is meant within it.
  con.SetWindow(p.left, p.top, p.right, p.bottom);
  con.GotoXY(p.x, p.y);
}

}  // namespace

// Needs desk.entry to be the record of desk.cur, as the drawing and movement functions leave it.
// The row is drawn only after the write has succeeded, in the highlight attribute still set on the
// console.
bool ToggleAsk(Desk& desk) {
  desk.entry.ask = desk.entry.ask == 0 ? 1 : 0;
  if (!desk.index.Write(desk.cur, desk.entry)) return false;
  desk.con.GotoXY(1, desk.con.WhereY());
  desk.con.Put(FormatRow(desk.entry));
  return true;
}

bool ShowHelp(Desk& desk) {
  Console& con = desk.con;
  Place place = Remember(con);
  SavedRect saved = con.SaveRect(kHelpLeft, kHelpTop, kHelpRight, kHelpBottom);
  con.SetWindow(kHelpLeft, kHelpTop, kHelpRight, kHelpBottom);
  std::string text;
  for (std::string_view row : kHelpRows) {
    if (!text.empty()) text += "\r\n";
    text += row;
  }
  con.Put(text);
  // The key that closes the box is used up here: Escape asks no question and Down does not move.
  int key = con.ReadKey();
  con.RestoreRect(saved);
  Restore(con, place);
  return key != kKeyStop;
}

Answer AskYesNo(Desk& desk, std::string_view question) {
  Console& con = desk.con;
  SavedRect saved = con.SaveRect(1, 2, kScreenColumns, 5);
  Place place = Remember(con);
  con.SetWindow(1, 2, kScreenColumns, 5);
  // The list also leaves this attribute set, so Place need not hold it.
  con.SetAttr(kHighAttr);
  con.Clear();
  // Row 4 of the window is screen row 5, the last of the header. The border is drawn before the
  // question so that the cursor ends up behind the question.
  con.GotoXY(1, 4);
  con.Put(HeaderBorder());
  con.GotoXY(1, 2);
  con.Put(std::string(question) + " (Y/N)? ");
  for (;;) {
    int key = con.ReadKey();
    if (key == kKeyStop) return Answer::kStop;
    if (key == 'Y' || key == 'y') return Answer::kYes;
    if (key == 'N' || key == 'n') {
      con.RestoreRect(saved);
      Restore(con, place);
      return Answer::kNo;
    }
  }
}

LoopEnd RunKeyLoop(Desk& desk) {
  for (;;) {
    Answer answer;
    switch (desk.con.ReadKey()) {
      case kKeyStop:
        return LoopEnd::kStop;
      case kKeyEnter:
        if (!ToggleAsk(desk)) return LoopEnd::kIndexError;
        break;
      case kKeyEscape:
        answer = AskYesNo(desk, "Abort edit");
        if (answer == Answer::kYes) return LoopEnd::kAbort;
        if (answer == Answer::kStop) return LoopEnd::kStop;
        break;
      case kKeyF1:
        if (!ShowHelp(desk)) return LoopEnd::kStop;
        break;
      case kKeyF10:
        answer = AskYesNo(desk, "Process, erase ERRORS.BIG and exit");
        if (answer == Answer::kYes) return LoopEnd::kProcess;
        if (answer == Answer::kStop) return LoopEnd::kStop;
        break;
      case kKeyHome:
        GoHome(desk);
        break;
      case kKeyUp:
        MoveUp(desk);
        break;
      case kKeyPgUp:
        PageUp(desk);
        break;
      case kKeyEnd:
        GoEnd(desk);
        break;
      case kKeyDown:
        MoveDown(desk);
        break;
      case kKeyPgDn:
        PageDown(desk);
        break;
      default:
        break;
    }
  }
}

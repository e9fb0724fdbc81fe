// The key loop of the desk over the list: movement, the Yes/No toggle, the
// help box and the questions that end the edit.
#ifndef DESK_KEY_LOOP_H_
#define DESK_KEY_LOOP_H_

#include <string_view>

#include "desk/list_screen.h"

enum class Answer { kNo, kYes, kStop };  // kStop: a signal asked to end

enum class LoopEnd {
  kAbort,       // Yes to "Abort edit"
  kProcess,     // Yes to the processing question; the box stays on screen
  kStop,        // a signal asked the program to end
  kIndexError,  // a toggle could not be written to the report index
};

// Switches the current report between Yes and No, in the index and on its
// row. False when the record cannot be written back.
bool ToggleAsk(Desk& desk);

// Shows the help box until a key is pressed, then restores the screen.
// False when a signal asked to end instead.
bool ShowHelp(Desk& desk);

// The question box over the header. On No the screen is as it was; on Yes
// the box stays, the window is rows 2 to 5 and the cursor follows the
// question.
Answer AskYesNo(Desk& desk, std::string_view question);

// Reads and handles keys until the edit ends.
LoopEnd RunKeyLoop(Desk& desk);

#endif  // DESK_KEY_LOOP_H_

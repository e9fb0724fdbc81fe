// The message that hands a code part to kovran, as the host writes it: the
// send line "SP KOVRAN < " and the sender, the part's name in upper case as
// the title, then the part's lines.
//
//   st.WriteMessage("msg.txt", CodePartMessage(parts[0]));
//   CodePartMessage(part, {.titleTail = " <+KOVRAN", .after = {""}});
#ifndef TESTS_CODE_PART_MESSAGE_H_
#define TESTS_CODE_PART_MESSAGE_H_

#include <string>
#include <vector>

#include "codec/code_parts_for_test.h"

struct PartMessageForm {
  std::string from = "DL1ABC";             // the sender
  std::string titleTail = "";              // after the name in the title
  std::vector<std::string> before = {""};  // between the title and the part
  std::vector<std::string> after = {};     // after the part
};

// The lines of the message, without line ends.
std::vector<std::string> CodePartMessage(const TestPart& part,
                                         const PartMessageForm& form = {});

#endif  // TESTS_CODE_PART_MESSAGE_H_

/*
 * Builds a test message as a flat list of lines, copied from a part and its form.
 */
#include "tests/code_part_message.h"

#include "common/ascii_case.h"

std::vector<std::string> CodePartMessage(const TestPart& part,
                                         const PartMessageForm& form) {
  // Only the name is upper-cased; the tail keeps its case.
  std::vector<std::string> lines = {"SP KOVRAN < " + form.from,
                                    UpperAscii(part.name) + form.titleTail};
  // By default one empty line, so the part starts at lines[3].
  lines.insert(lines.end(), form.before.begin(), form.before.end());
  lines.insert(lines.end(), part.lines.begin(), part.lines.end());
  lines.insert(lines.end(), form.after.begin(), form.after.end());
  return lines;
}

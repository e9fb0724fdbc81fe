/*
 * Reads back the mail files of a station and judges the messages in them. MailNames picks the
 * files for both Messages, which pools their texts into a set, and OnlyWholeKnownMessages, which
 * stops at the first bad file or message and names it.
 */
#include "tests/mail_checks.h"

std::vector<std::string> MailNames(const Station& st) {
  std::vector<std::string> names;
  for (const std::string& name : st.List("mail")) {
    // Locks, and what a lock is written in before it gets its name.
    std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
    if (ext == ".LCK" || ext == ".LTM") continue;
    names.push_back(name);
  }
  return names;
}

std::set<std::string> Messages(const Station& st) {
  // Being a set, it shows a text that occurs twice only once.
  std::set<std::string> all;
  for (const std::string& name : MailNames(st)) {
    for (const MailMessage& m : st.Mail("mail/" + name).messages) all.insert(m.text);
  }
  return all;
}

bool IsWholeAnswer(const MailMessage& m) {
  if (m.title != "Kovran Error." && m.title != "Kovran Report.") return false;
  for (const std::string& line : m.body) {
    // Such lines open a message, so finding one inside a body means that another message ran into
    // this one.
    if (line == "#" || line.rfind("SP ", 0) == 0) return false;
  }
  return true;
}

::testing::AssertionResult OnlyWholeKnownMessages(const Station& st,
                                                  const std::set<std::string>& known) {
  for (const std::string& name : MailNames(st)) {
    MailFile mail = st.Mail("mail/" + name);
    if (!mail.stray.empty() || !mail.allCrLf)
      return ::testing::AssertionFailure() << name << " holds a broken message";
    for (const MailMessage& m : mail.messages) {
      if (known.count(m.text) || IsWholeAnswer(m)) continue;
      return ::testing::AssertionFailure() << name << " holds a merged message:\n"
                                           << m.text;
    }
  }
  return ::testing::AssertionSuccess();
}

// What the fault and kill tests check of the mail files a run left: whole
// messages only, and none made of pieces of others.
#ifndef TESTS_MAIL_CHECKS_H_
#define TESTS_MAIL_CHECKS_H_

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/station.h"

// The mail files in mail/ of |st|, without locks and what a lock is written
// in before it gets its name.
std::vector<std::string> MailNames(const Station& st);

// The text of every message in the mail files of |st|.
std::set<std::string> Messages(const Station& st);

// An error reply or a sysop report, as a failure may bring instead of the
// messages of a clean run, with no other message inside it.
bool IsWholeAnswer(const MailMessage& m);

// Every mail file holds whole messages, of |known| or answers, only.
::testing::AssertionResult OnlyWholeKnownMessages(const Station& st,
                                                  const std::set<std::string>& known);

#endif  // TESTS_MAIL_CHECKS_H_

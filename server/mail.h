// The mail files of the host: choosing the file the codec appends to, its
// roll-over from MAIL.IN to MAIL.000 ... MAIL.200, and the two messages the
// run driver sends itself.
#ifndef SERVER_MAIL_H_
#define SERVER_MAIL_H_

#include "common/result_code.h"

// Sets g_currentMailFile at the start of a run. 0, or -1.
int SelectMailFile();

// Brings g_currentMailFile up to date before the codec appends a message.
// 0, or -1.
int CheckMailRollover();

// Mails the error reply for the positive |code| to the requester. 0 or -25.
ResultCode SendErrorReply(ResultCode code);

// Mails g_reportText to the sysop unless reports are off. 0 or -25.
ResultCode SendReport();

#endif  // SERVER_MAIL_H_

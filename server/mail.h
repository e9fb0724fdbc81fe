// The two messages the run driver sends itself: the error reply to the
// requester and the report to the sysop. Both go to the import file itself,
// whatever its size.
#ifndef SERVER_MAIL_H_
#define SERVER_MAIL_H_

#include <string>

#include "common/mail_files.h"
#include "common/result_code.h"
#include "server/request.h"
#include "server/server_config.h"

// The results -25 and -27: the mail file could not be opened or written, so
// no report is attempted after them.
inline bool IsMailFailure(ResultCode result) {
  return result == Unmailed(kMailNotOpened) || result == Unmailed(kMailWriteError);
}

// Mails the error reply for the positive |code| to the requester of
// |request|. 0, or -25 when it could not be appended.
ResultCode SendErrorReply(ResultCode code, const Request& request,
                          const ServerConfig& config, MailFiles& mail);

// Mails |reportText| to the sysop unless reports are off (a "*" in
// reportTo). 0, or -25 when it could not be appended.
ResultCode SendReport(const std::string& reportText, const Request& request,
                      const ServerConfig& config, MailFiles& mail);

// On standard error, the import lock that |mail| waited for in vain: its
// path, whose it is, how old, and how long the run waited. Beside "Unable
// to open file MAIL.IN" or "Unable to setup new mail name." on the console
// it says why. Nothing when every lock was had.
void TellLockWaitedFor(const MailFiles& mail);

// Tells it when the scope ends: declared right after a run's MailFiles, so
// that every way out of the run is covered.
class LockWaitTeller {
 public:
  explicit LockWaitTeller(const MailFiles& mail) : mail_(mail) {}
  ~LockWaitTeller() { TellLockWaitedFor(mail_); }
  LockWaitTeller(const LockWaitTeller&) = delete;
  LockWaitTeller& operator=(const LockWaitTeller&) = delete;

 private:
  const MailFiles& mail_;
};

#endif  // SERVER_MAIL_H_

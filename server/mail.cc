/*
 * Builds the mails that answer a request, each as one string from its "#" line to "/EX", and
 * appends them to the import file. The error reply goes to the requester, the report to the
 * configured address. Both return kNoErrors or the mail failure, on which the extractor ends its
 * run.
 */
#include "server/mail.h"

#include <cstdio>
#include <optional>
#include <string>

#include "common/mail_append.h"
#include "server/sysop_words.h"

namespace {

// The indented echo of a saved command line, cut at its first line end.
void AppendCommandEcho(std::string& message, const std::string& command) {
  if (command.empty()) return;
  // Without a line end this is npos, and substr takes the whole command.
  size_t end = command.find_first_of("\r\n");
  message += "         ";
  message += command.substr(0, end);
  message += "\n";
}

ResultCode AppendToImport(MailFiles& mail, const std::string& message) {
  // A write that failed was cut back; for the caller it is as good as a mail
  // file that could not be opened.
  if (mail.AppendToImport(message) != AppendResult::kOk) return Unmailed(kMailNotOpened);
  return kNoErrors;
}

}  // namespace

ResultCode SendErrorReply(ResultCode code, const Request& request,
                          const ServerConfig& config, MailFiles& mail) {
  std::string message = "#\nSP " + request.requesterCall + " @ " + request.requesterBbs +
                        " < " + config.bbsCall + "\n";
  message += "Kovran Error.\n\nCommand: " + request.title + "\n";
  AppendCommandEcho(message, request.partCommand);
  AppendCommandEcho(message, request.toCommand);
  message += "\nResult : ";
  // Skips the first character of the result text.
  message += ResultText(code) + 1;
  message += "\n/EX\n";
  return AppendToImport(mail, message);
}

ResultCode SendReport(const std::string& reportText, const Request& request,
                      const ServerConfig& config, MailFiles& mail) {
  // A "*" anywhere in the address turns reports off; that counts as success, so the caller carries
  // on.
  if (config.reportTo.find('*') != std::string::npos) return kNoErrors;
  std::string message = "#\nSP " + config.reportTo + " < Kovran\n";
  message += "Kovran Report.\n" + reportText;
  AppendCommandEcho(message, request.partCommand);
  AppendCommandEcho(message, request.toCommand);
  // Must begin a line: with both echoes empty, the report text itself has to end in a line end.
  message += "/EX\n";
  return AppendToImport(mail, message);
}

void TellLockWaitedFor(const MailFiles& mail) {
  const std::optional<LockHolder>& holder = mail.lockWaitedFor();
  // No recorded holder, nothing to tell.
  if (!holder) return;
  std::fprintf(stderr, "kovran: import lock %s: %s, still held after waiting %d s\n",
               mail.lockPath().c_str(), LockHolderText(*holder).c_str(),
               MailLockWaitSeconds());
}

#include "server/mail.h"

#include <cstdio>
#include <string>

#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/mail_append.h"
#include "server/request.h"
#include "server/server_config.h"

namespace {

constexpr int kHighestMailNumber = 200;

// "MAIL.nnn" in the directory of mailPath (|dir| ends in its separator).
std::string NumberedMailFile(const std::string& dir, int number) {
  char name[24];
  std::snprintf(name, sizeof name, "MAIL.%03d", number);
  return dir + name;
}

// The indented echo of a saved command line, cut at its first line end.
void AppendCommandEcho(std::string& message, const std::string& command) {
  if (command.empty()) return;
  size_t end = command.find_first_of("\r\n");
  message += "         ";
  message += command.substr(0, end);
  message += "\n";
}

ResultCode AppendToMailPath(const std::string& message) {
  AppendResult result =
      AppendMailMessage(g_config.mailPath, message, MailLockPath(g_config.mailPath));
  // A write that failed was cut back; for the caller it is as good as a mail
  // file that could not be opened.
  return result == AppendResult::kOk ? 0 : -25;
}

}  // namespace

int SelectMailFile() {
  g_currentMailFile = g_config.mailPath;
  if (g_config.mailLimit == 0) return 0;
  size_t sep = LastDosSeparator(g_config.mailPath);
  if (sep == std::string::npos) return -1;
  std::string dir = g_config.mailPath.substr(0, sep + 1);
  bool found = false;
  for (int number = kHighestMailNumber; number >= 0; --number) {
    std::string candidate = NumberedMailFile(dir, number);
    if (DosExists(candidate)) {
      g_currentMailFile = candidate;
      found = true;
      break;
    }
  }
  if (!found && !DosExists(g_config.mailPath)) return 0;
  return CheckMailRollover();
}

int CheckMailRollover() {
  if (g_config.mailLimit == 0 || !DosExists(g_currentMailFile)) return 0;
  std::optional<int64_t> length = DosFileLength(g_currentMailFile);
  if (!length) return -1;
  if (*length < g_config.mailLimit) return 0;

  size_t sep = LastDosSeparator(g_currentMailFile);
  std::string dir = sep == std::string::npos ? "" : g_currentMailFile.substr(0, sep + 1);
  std::string last = g_currentMailFile.substr(dir.size());
  if (DosNameEqual(g_currentMailFile, g_config.mailPath)) {
    g_currentMailFile = dir + "MAIL.000";
    return 0;
  }
  // A numbered file: "MAIL." and its number.
  if (last.size() < 6 || !DosNameEqual(last.substr(0, 5), "MAIL.")) return -1;
  int number = 0;
  for (size_t i = 5; i < last.size(); ++i) {
    char c = last[i];
    if (c < '0' || c > '9' || number > kHighestMailNumber) return -1;
    number = number * 10 + (c - '0');
  }
  if (number >= kHighestMailNumber) return 0;  // MAIL.200 grows past the threshold
  g_currentMailFile = NumberedMailFile(dir, number + 1);
  return 0;
}

ResultCode SendErrorReply(ResultCode code) {
  std::string message = "#\nSP " + g_request.requesterCall + " @ " +
                        g_request.requesterBbs + " < " + g_config.bbsCall + "\n";
  message += "Kovran Error.\n\nCommand: " + g_request.title + "\n";
  AppendCommandEcho(message, g_request.partCommand);
  AppendCommandEcho(message, g_request.toCommand);
  message += "\nResult : ";
  message += ResultText(code) + 1;
  message += "\n/EX\n";
  return AppendToMailPath(message);
}

ResultCode SendReport() {
  if (g_config.reportTo.find('*') != std::string::npos) return 0;
  std::string message = "#\nSP " + g_config.reportTo + " < Kovran\n";
  message += "Kovran Report.\n" + g_reportText;
  AppendCommandEcho(message, g_request.partCommand);
  AppendCommandEcho(message, g_request.toCommand);
  message += "/EX\n";
  return AppendToMailPath(message);
}

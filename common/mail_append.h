// Appending one whole message to a mail file of the host (MAIL.IN, MAIL.000 ...
// MAIL.200, ERRORS.BIG, the scanner's output file). Shared by all programs.
#ifndef COMMON_MAIL_APPEND_H_
#define COMMON_MAIL_APPEND_H_

#include <string>
#include <string_view>

enum class AppendResult { kOk, kOpenFailed, kWriteFailed };

// Appends |message| (lines ending in "\n") to |path| with one write, under
// the import lock beside the mail file. The line ends on disk are CR LF, or LF
// when the environment variable KOVRAN_EOL is "LF" (any case). If the write
// fails the file is cut back to its earlier length. kOpenFailed when the lock
// or the file cannot be had (the file is then unchanged).
AppendResult AppendMailMessage(std::string_view path, std::string_view message);

#endif  // COMMON_MAIL_APPEND_H_

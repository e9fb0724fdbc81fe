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

// The same under the lock |lockPath| (from MailLockPath of the import file),
// for the numbered mail files that share the lock of MAIL.IN.
AppendResult AppendMailMessage(std::string_view path, std::string_view message,
                               std::string_view lockPath);

// Takes the import lock |lockPath| for a series of appends of this process
// (waiting as an append does); appends under that lock then neither wait for
// it nor drop it. False when it cannot be had: the appends would fail too.
bool HoldMailLock(std::string_view lockPath);
// Drops the lock taken by HoldMailLock, if any.
void ReleaseMailLock();

// The import lock of the mail file |mailPath|: its extension replaced by
// ".LCK" when the extension's letters are all upper case, else by ".lck";
// ".LCK" appended when it has none (MAIL.IN -> MAIL.LCK, mail.in -> mail.lck).
std::string MailLockPath(std::string_view mailPath);

// The line end of the mail form: "\r\n", or "\n" when KOVRAN_EOL is "LF".
std::string_view MailLineEnd();

// |text| with every "\n" turned into MailLineEnd().
std::string ToMailLineEnds(std::string_view text);

// Seconds an append waits for a live lock before it gives up: 120, or the
// value of KOVRAN_LOCK_WAIT (whole seconds, for tests and impatient sysops).
int MailLockWaitSeconds();

#endif  // COMMON_MAIL_APPEND_H_

// Appending one whole message to a text file that another program reads
// (the mail files of the host, ERRORS.BIG, the scanner's output file), under
// a lock file that the reader honours. Shared by all programs; the mail
// files of the host are handled through common/mail_files.h, which uses this.
#ifndef COMMON_MAIL_APPEND_H_
#define COMMON_MAIL_APPEND_H_

#include <string>
#include <string_view>

#include "common/mail_sink.h"

// Appends |message| (lines ending in "\n") to |path| with one write, under
// the lock beside the file (LockPathFor). Control bytes other than TAB and
// the line ends are written as "?" (WithoutControlBytes), so that no text
// echoed from a message can end the file for DOS or start a message of its
// own. The line ends on disk are CR LF, or
// LF when the environment variable KOVRAN_EOL is "LF" (any case). If the
// write fails the file is cut back to its earlier length. kOpenFailed when
// the lock or the file cannot be had (the file is then unchanged).
AppendResult AppendMailMessage(std::string_view path, std::string_view message);

// The same for a caller that holds the lock of |path| already.
AppendResult AppendLocked(std::string_view path, std::string_view message);

// Creates the lock file |lockPath| with our process id, waiting while a live
// lock exists (MailLockWaitSeconds); a stale one is removed. False when it
// cannot be had.
bool TakeLockFile(std::string_view lockPath);
// Removes a lock file taken with TakeLockFile.
void DropLockFile(std::string_view lockPath);

// The line end of the mail form: "\r\n", or "\n" when KOVRAN_EOL is "LF".
std::string_view MailLineEnd();

// |text| with every byte below 0x20 but TAB and "\n", and 0x7F, turned
// into "?".
std::string WithoutControlBytes(std::string_view text);

// |text| with every "\n" turned into MailLineEnd().
std::string ToMailLineEnds(std::string_view text);

// Seconds an append waits for a live lock before it gives up: 120, or the
// value of KOVRAN_LOCK_WAIT (whole seconds, for tests and impatient sysops).
int MailLockWaitSeconds();

#endif  // COMMON_MAIL_APPEND_H_

// Appending one whole message to a text file that another program reads
// (the mail files of the host, ERRORS.BIG, the scanner's output file), under
// a lock file that the reader honours. Shared by all programs; the mail
// files of the host are handled through common/mail_files.h, which uses this.
#ifndef COMMON_MAIL_APPEND_H_
#define COMMON_MAIL_APPEND_H_

#include <cstdint>
#include <ctime>
#include <optional>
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

// Creates the lock file |lockPath| whole with our process id: written under
// a temporary name beside it (LockTempPathFor) and linked to |lockPath|,
// which fails while a lock exists. Waits while a live lock exists
// (MailLockWaitSeconds). A stale lock is removed; when it is one of ours,
// the mail files it records are first mended (RepairMailTail, each tried
// twice), and kRepairFailed leaves it in place. A lock without our content
// (the host's) is stale only after an hour.
//
// When a live lock was waited for in vain (kBusy), |*holder| (if given)
// tells whose it was, for the program to say why nothing was appended.
struct LockHolder {
  long pid = 0;        // the process id in the lock; 0 when it names none
  bool empty = false;  // the lock holds nothing at all (the host's are so)
  std::optional<time_t> age;  // seconds since the lock was last changed
};
enum class LockTake { kTaken, kBusy, kRepairFailed };
LockTake TakeLock(std::string_view lockPath, std::optional<LockHolder>* holder = nullptr);
// Whose the lock file |lockPath| is, as TakeLock tells it; nullopt when it
// cannot be read.
std::optional<LockHolder> ReadLockHolder(std::string_view lockPath);
// A lock is stale when it is older than an hour or names a process that no
// longer runs (our own process counts as gone); an append removes it.
bool LockIsStale(std::string_view lockPath);

// Mends the files of a stale lock of ours at |lockPath| and removes it, as
// TakeLock does, without taking the lock; a live lock, the host's and none
// are left alone. False when the mending failed (the lock then stays).
bool ClearStaleLock(std::string_view lockPath);

// Every step above on |lockPath| takes the lock and its temporary name
// exactly as written, and reads no directory for them: a lock of another
// case beside it is another file. For the rest of the process after this
// call, the lock itself is looked up without regard to case, as the file
// layer looks up any name: a host holds it in another spelling (mail.lck
// beside MAIL.IN), and that lock is waited for, mended when stale and
// removed as our own spelling would be.
void LockSpeltByHost(std::string_view lockPath);

// A mail file recorded in a lock: its length before the first append under
// the lock, and the marker of a batch that stands only as a whole (empty
// for none).
struct LockRecord {
  std::string path;
  int64_t length = 0;
  std::string marker;
};

// Records |filePath| with its present length (0 when missing) in the lock
// |lockPath| taken by this process, unless it is recorded already: call it
// before the first append to the file under the lock. The record is added
// at the end of the lock in one write. False when the length or the lock
// cannot be had.
//
// With a |markerPath|, what is appended to the file under the lock is one
// batch that stands only once the marker file is gone: its writer creates
// the marker before this call and removes it (by a rename that is also the
// batch's other change, such as ERRORS.BIG replaced) after the last append.
// A run that finds the lock stale while the marker exists cuts the file
// back to the recorded length, whole messages too, and removes the marker
// (CloseBatch); once the marker is gone, only a broken message at the end
// is cut off, as for every record.
bool RecordInLock(std::string_view lockPath, std::string_view filePath,
                  std::string_view markerPath = {});

// Removes a lock file taken with TakeLock, unless an append under it failed
// and could not be cut back: that lock stays for the next run to mend.
void DropLockFile(std::string_view lockPath);

// For a writer that appends under a held lock through a file of its own:
// whether an earlier append to |path| under the lock could not be cut back
// (every further append must then fail), and to say that one could not.
bool LockedFileDamaged(std::string_view path);
void MarkLockedFileDamaged(std::string_view path);

// The line end of the mail form: "\r\n", or "\n" when KOVRAN_EOL is "LF".
std::string_view MailLineEnd();

// The value of KOVRAN_EOL when it is set to something other than "LF" or
// "CRLF" (any case) and not empty: such a value is not understood, and the
// line ends stay CR LF.
std::optional<std::string> UnknownMailLineEnd();

// |text| with every byte below 0x20 but TAB and "\n", and 0x7F, turned
// into "?".
std::string WithoutControlBytes(std::string_view text);

// The same without a copy for the common text that holds no such byte:
// |text| itself, else the changed copy, kept in |copy|.
std::string_view WithoutControlBytes(std::string_view text, std::string* copy);

// |text| with every "\n" turned into MailLineEnd().
std::string ToMailLineEnds(std::string_view text);

// |text| (lines ending in "\n") as it is written to a mail file: control
// bytes as "?" (WithoutControlBytes) and the line ends MailLineEnd(). |text|
// itself when that changes nothing, else the text made in |room|.
std::string_view InMailForm(std::string_view text, std::string* room);
// The same with the line end |lineEnd| (MailLineEnd() as read once by a
// caller that forms many messages).
std::string_view InMailForm(std::string_view text, std::string* room,
                            std::string_view lineEnd);

// Seconds an append waits for a live lock before it gives up: 120, or the
// value of KOVRAN_LOCK_WAIT (whole seconds, for tests and impatient sysops).
int MailLockWaitSeconds();

#endif  // COMMON_MAIL_APPEND_H_

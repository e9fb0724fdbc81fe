// Mending a mail file that a run left with half a message at its end: the
// run was killed in the middle of an append, or could not cut a failed one
// back. The lock of the mail files records where each file ended before the
// run's first append (common/mail_append.h); the run that finds that lock
// stale mends the files before it removes it. A batch of messages that
// stands only as a whole (the desk's) and did not come to its end is cut
// off whole.
#ifndef COMMON_MAIL_REPAIR_H_
#define COMMON_MAIL_REPAIR_H_

#include <cstdint>
#include <optional>
#include <string_view>

// Where |tail| (the bytes of a mail file after a length at which a message
// began) ends with a whole message: |tail|'s size when it is empty or ends
// with a "/EX" line, else the end of its last "/EX" line, else 0.
size_t WholeMessagesEnd(std::string_view tail);

// Cuts |path| back so that the bytes after |length| end with a whole message
// (WholeMessagesEnd). A file that is missing or no longer than |length|, and
// a symbolic link at |path|, are left alone; a file cut back to nothing is
// removed. False when the file
// cannot be read or cut.
bool RepairMailTail(std::string_view path, int64_t length);

// A batch of messages appended to |path| after |length| that stands only
// once the file |markerPath| is gone: while the marker exists, |path| is cut
// back to |length| (a file cut back to nothing is removed), then the marker
// is removed, each tried twice. True when the batch was cut off, false when
// the marker is gone (the batch stands), nullopt when the disk cannot tell
// or the cut fails.
std::optional<bool> CloseBatch(std::string_view path, int64_t length,
                               std::string_view markerPath);

#endif  // COMMON_MAIL_REPAIR_H_

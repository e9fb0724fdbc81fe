// Processing on the desk: the approved reports go to the mail import file
// and ERRORS.BIG is deleted, or nothing changes at all.
#ifndef DESK_PROCESS_H_
#define DESK_PROCESS_H_

#include <cstdint>
#include <string>

#include "common/station_config.h"
#include "desk/list_screen.h"

// What ProcessReports needs besides the list.
struct ProcessInput {
  ServerConfig config;        // options 3 and 4 only
  std::string errorPath;      // ERRORS.BIG
  int64_t indexedLength = 0;  // its length when the index was built
};

// Writes "Y. Processing...." at the cursor, then, under the run lock and the
// import lock, appends every report marked Yes to the mail import file
// ("#" line, then the report from its header line to its end line as it
// stands in ERRORS.BIG), counting their places in the list after the text.
// ERRORS.BIG is then deleted; what was appended to it since it was indexed
// stays in it instead. On any failure the mail file is cut back to its
// length before, ERRORS.BIG stays unchanged, and the text says so.
// Returns the text for the end of the program ("Done" on success), and in
// |*mailed|, when given, the number of reports appended (0 on a failure:
// nothing stays mailed).
//
// A desk killed at any point leaves a state from which processing again
// mails every approved report exactly once. The appends are one batch:
// before the first, what ERRORS.BIG is to hold afterwards (the late
// reports, often nothing) is written to ERRORS.NEW, and the lock of the
// mail files records the mail file's length with ERRORS.NEW as the batch's
// marker (RecordInLock); after the last, ERRORS.NEW is renamed over
// ERRORS.BIG, which makes the batch stand, and an emptied ERRORS.BIG is
// deleted. The lock is dropped only after that. A killed desk leaves the
// lock; the next run that comes to the mail files (kovran, or the desk)
// finds it stale: while ERRORS.NEW is there, it cuts the mail file back to
// its length before the batch and removes ERRORS.NEW (ERRORS.BIG is whole,
// nothing was mailed); once ERRORS.NEW is gone, the batch stands and
// ERRORS.BIG holds only the late reports, or nothing.
std::string ProcessReports(Desk& desk, const ProcessInput& input,
                           int32_t* mailed = nullptr);

#endif  // DESK_PROCESS_H_

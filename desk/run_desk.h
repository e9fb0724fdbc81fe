// The run of kovdesk: start-up, the report index, the list and its keys,
// and the end.
#ifndef DESK_RUN_DESK_H_
#define DESK_RUN_DESK_H_

#include <string>

#include "common/run_log.h"

// The exit statuses of kovdesk (kovdesk --help lists them).
// ERRORS.BIG held no whole report, and the question to delete it was
// answered.
inline constexpr int kEmptyAnsweredStatus = 0;
// Every other end: processed ("Done"), aborted, or an error.
inline constexpr int kDeskEndStatus = 1;

// How a run of the desk ended: its exit status and, for the log, what it
// did.
struct DeskEnd {
  int status = kDeskEndStatus;
  std::string what;
  bool failed = false;  // an error ended it
};

DeskEnd RunDesk();

// The run's line in the log: "<what>; status N, <time taken>".
void LogDeskRun(const DeskEnd& end, const RunClock& clock);

#endif  // DESK_RUN_DESK_H_

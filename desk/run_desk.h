// The run of kovdesk: start-up, the report index, the list and its keys,
// and the end.
#ifndef DESK_RUN_DESK_H_
#define DESK_RUN_DESK_H_

#include <string>

#include "common/run_log.h"

// How a run of the desk ended: its exit status (0 after the empty-file
// question, else 1) and, for the log, what it did.
struct DeskEnd {
  int status = 1;
  std::string what;
  bool failed = false;  // an error ended it
};

DeskEnd RunDesk();

// The run's line in the log: "<what>; status N, <time taken>".
void LogDeskRun(const DeskEnd& end, const RunClock& clock);

#endif  // DESK_RUN_DESK_H_

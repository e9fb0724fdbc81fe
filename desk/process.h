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
// Returns the text for the end of the program ("Done" on success).
std::string ProcessReports(Desk& desk, const ProcessInput& input);

#endif  // DESK_PROCESS_H_

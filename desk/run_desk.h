// The run of kovdesk: start-up, the report index, the list and its keys,
// and the end.
#ifndef DESK_RUN_DESK_H_
#define DESK_RUN_DESK_H_

// The exit statuses of kovdesk (kovdesk --help lists them).
// ERRORS.BIG held no whole report, and the question to delete it was
// answered.
inline constexpr int kEmptyAnsweredStatus = 0;
// Every other end: processed ("Done"), aborted, or an error.
inline constexpr int kDeskEndStatus = 1;

// Returns kEmptyAnsweredStatus or kDeskEndStatus.
int RunDesk();

#endif  // DESK_RUN_DESK_H_

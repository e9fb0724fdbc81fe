// The run of kovdesk: start-up, the report index, the list and its keys,
// and the end. Returns the exit status: 0 after the empty-file question,
// else 1.
#ifndef DESK_RUN_DESK_H_
#define DESK_RUN_DESK_H_

int RunDesk();

#endif  // DESK_RUN_DESK_H_

// kovran --check: what a run would meet, told before the host starts one.
#ifndef SERVER_STATION_CHECK_H_
#define SERVER_STATION_CHECK_H_

// Reads KOVRAN.CFG as a run does (the same messages, status 30 on an
// error) and reports the directories, the mail directory, the import lock
// and the users. Status 1 when a run would end with 30 or 231, or when the
// station lies so that answers miss the host or DELETIME would delete what
// is not the station's; else 0.
int CheckStation();

#endif  // SERVER_STATION_CHECK_H_

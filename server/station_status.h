// kovran --status: what waits in the working directory and in the mail
// queue.
#ifndef SERVER_STATION_STATUS_H_
#define SERVER_STATION_STATUS_H_

// What waits in the working directory and the queued mail files, one line
// each. Status 0 (30 when KOVRAN.CFG cannot be read).
int ShowStatus();

#endif  // SERVER_STATION_STATUS_H_

// The housekeeping modes KOVRANCLOCK and DELETIME. Each returns the exit
// status of its run.
#ifndef SERVER_HOUSEKEEPING_H_
#define SERVER_HOUSEKEEPING_H_

#include "server/server_config.h"

class RunRecord;

// KOVRANCLOCK: once the import file is gone, the lowest numbered mail file
// takes its name. A run that moves nothing leaves |record| quiet.
int PromoteMailFile(const ServerConfig& config, RunRecord* record);

// DELETIME days: deletes old files of the working directory. With the log
// on, |record| also names the transfers that have waited over a day.
int PurgeWorkDir(const ServerConfig& config, int argc, char** argv, RunRecord* record);

#endif  // SERVER_HOUSEKEEPING_H_

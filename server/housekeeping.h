// The housekeeping modes KOVRANCLOCK and DELETIME. Each returns the exit
// status of its run.
#ifndef SERVER_HOUSEKEEPING_H_
#define SERVER_HOUSEKEEPING_H_

#include "server/server_config.h"

// KOVRANCLOCK: once the import file is gone, the lowest numbered mail file
// takes its name.
int PromoteMailFile(const ServerConfig& config);

// DELETIME days: deletes old files of the working directory.
int PurgeWorkDir(const ServerConfig& config, int argc, char** argv);

#endif  // SERVER_HOUSEKEEPING_H_

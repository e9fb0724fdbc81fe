// kovran's reading of KOVRAN.CFG: the settings at the start of a run and the
// rights of the requester, with the messages and the run lock of the server.
// The format of the file is common/station_config.h's.
#ifndef SERVER_SERVER_CONFIG_H_
#define SERVER_SERVER_CONFIG_H_

#include <memory>
#include <string>
#include <string_view>

#include "common/station_config.h"

class DosFile;

// Reads options 1 to 8 of KOVRAN.CFG in the current directory into
// |*config|. Returns KOVRAN.CFG open with an exclusive lock, to be kept until
// the run ends, so that a second run waits for this one; nullptr when the
// file cannot be opened or locked or an option is wrong, with the message
// printed (the run then ends with status 30). With |lock| false the file is
// read the same way without the lock, for a look that must never wait.
std::unique_ptr<DosFile> ReadConfig(ServerConfig* config, bool lock = true);

// |config| as "name=value" lines, one per field, for the debug switch
// KOVRAN_DEBUG=config.
std::string DescribeConfig(const ServerConfig& config);

// The rights of |call| (upper case) from the user lines of KOVRAN.CFG, the
// defaults of |config| for a call that is not listed. False, with the message
// printed, when the file cannot be read (the run then ends with status 30).
bool ReadUserRights(const ServerConfig& config, std::string_view call,
                    UserRights* rights);
// The same from the user list of the run, read once however many requests
// it answers (UserList: a change to KOVRAN.CFG made meanwhile is not seen).
bool ReadUserRights(const ServerConfig& config, std::string_view call, UserRights* rights,
                    UserList& users);

#endif  // SERVER_SERVER_CONFIG_H_

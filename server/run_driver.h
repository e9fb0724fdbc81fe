// The entry of every kovran run.
#ifndef SERVER_RUN_DRIVER_H_
#define SERVER_RUN_DRIVER_H_

#include <functional>

#include "common/result_code.h"

// Runs kovran with the process arguments and returns the exit status.
int RunServer(int argc, char** argv);

// The end of a request run: mails the error reply for a positive |result|
// and the report when |reportPending|, through the two given operations, and
// returns the exit status (0, 229 or 231).
int FinishRequest(ResultCode result, bool reportPending,
                  const std::function<ResultCode(ResultCode)>& sendErrorReply,
                  const std::function<ResultCode()>& sendReport);

#endif  // SERVER_RUN_DRIVER_H_

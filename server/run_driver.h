// The entry of every kovran run.
#ifndef SERVER_RUN_DRIVER_H_
#define SERVER_RUN_DRIVER_H_

#include <string>

#include "common/mail_files.h"
#include "common/result_code.h"
#include "server/request.h"
#include "server/run_record.h"
#include "server/server_config.h"

// Runs kovran with the process arguments and returns the exit status.
int RunServer(int argc, char** argv);

// The end of a request run: mails the error reply for a positive |result| to
// the requester of |request|, and |reportText| (when there is any) to the
// sysop, both into the import file of |mail|, and notes in |record| what was
// mailed; returns the exit status (0, 229 or 231).
int FinishRequest(ResultCode result, const std::string& reportText, const Request& request,
                  const ServerConfig& config, MailFiles& mail, RunRecord& record);

#endif  // SERVER_RUN_DRIVER_H_

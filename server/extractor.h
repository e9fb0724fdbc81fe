// The INQUIRYFILE mode: 7PLUS parts found in a file of messages.
#ifndef SERVER_EXTRACTOR_H_
#define SERVER_EXTRACTOR_H_

#include <string>

#include "common/mail_files.h"
#include "server/request.h"
#include "server/server_config.h"

class RunRecord;

// Runs intake and dispatch once for every message of the file at |path|,
// each on a request of its own. Its result is 0 when the file was read to
// its end (or is missing), -1 or -2 on failures that leave a text in
// |reportText|. With a |record|, what the messages came to is noted there
// (a missing file leaves it quiet).
Outcome ExtractFromFile(const std::string& path, const ServerConfig& config,
                        MailFiles& mail, std::string& reportText,
                        RunRecord* record = nullptr);

#endif  // SERVER_EXTRACTOR_H_

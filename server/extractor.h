// The INQUIRYFILE mode: 7PLUS parts found in a file of messages.
#ifndef SERVER_EXTRACTOR_H_
#define SERVER_EXTRACTOR_H_

#include <string>

#include "common/result_code.h"

// 0 when the file was read to its end (or is missing), -1 or -2 on failures
// that leave a text in g_reportText.
ResultCode ExtractFromFile(const std::string& path);

#endif  // SERVER_EXTRACTOR_H_

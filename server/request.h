// The request of the current message, filled by ReadRequest.
#ifndef SERVER_REQUEST_H_
#define SERVER_REQUEST_H_

#include <cstdint>
#include <string>

#include "common/result_code.h"
#include "server/server_config.h"

enum class RequestKind { CodePart = 0, ErrorReport = 1, Correction = 2, FileRequest = 3 };

struct Request {
  std::string requesterCall;  // 6
  std::string requesterBbs;   // 6
  std::string replyType;      // 3
  std::string replyCall;      // 6
  std::string replyBbs;       // 6
  std::string title;          // 99, upper case, copy prefixes included
  std::string subDir;         // 65, without leading separators
  std::string name;           // 8
  std::string ext;            // 4, with its dot
  RequestKind kind = RequestKind::FileRequest;
  int16_t partTotal = 0;
  int16_t partWanted = 0;
  std::string partCommand;    // 80, line end included, empty when absent
  std::string toCommand;      // 80
  std::string toType;         // 3
  std::string toCall;         // 6
  std::string toBbs;          // 6
  std::string reportedName;   // 13
  int32_t reportedSize = 0;
  uint32_t reportedTime = 0;
  std::string headerName;     // 14
  UserRights rights;
};

// Process-wide state of one run.
extern Request g_request;
extern std::string g_reportText;       // at most 249 characters as the messages go
extern std::string g_currentMailFile;  // the mail file the codec appends to

// Parses the message file at |path| into g_request; 0 when it may be
// dispatched, else a refusal code whose message was printed.
ResultCode ReadRequest(const std::string& path);

#endif  // SERVER_REQUEST_H_

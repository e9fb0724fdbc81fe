// The request of one message: what ReadRequest makes of the message file the
// host hands over, and how handling a message ends.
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
  std::string partCommand;   // 80, line end included, empty when absent
  std::string toCommand;     // 80
  std::string toType;        // 3
  std::string toCall;        // 6
  std::string toBbs;         // 6
  std::string reportedName;  // 13
  int32_t reportedSize = 0;
  uint32_t reportedTime = 0;
  std::string headerName;  // 14
  UserRights rights;
};

// How handling a message ends: with a result that the run driver answers
// (an error reply for a positive one, the report when there is one), or at
// once with an exit status whose message was printed.
struct Outcome {
  ResultCode result = kNoErrors;
  int endStatus = -1;  // >= 0: the run ends now with this status

  static Outcome Of(ResultCode result) { return {result, -1}; }
  static Outcome EndRun(int status) { return {kNoErrors, status}; }
  bool endsRun() const { return endStatus >= 0; }
  // The request goes on to dispatch.
  bool accepted() const { return !endsRun() && result == kNoErrors; }
};

// The sysop's report text: at most 249 characters as the messages go.
inline constexpr size_t kReportTextMax = 249;

// Parses the message file at |path| into |request| (which starts afresh).
// Accepted, or a refusal whose message was printed (14 and 30 also leave a
// warning in |reportText|), or the end of the run: status 30 when the file
// cannot be opened, its first lines do not parse or the user list cannot be
// read; status 0 for a title of our own error reply. The requester's rights
// come from |users|, the user list of a run that answers several messages,
// else from the user lines read for this message alone.
Outcome ReadRequest(const std::string& path, const ServerConfig& config, Request& request,
                    std::string& reportText, UserList* users = nullptr);

#endif  // SERVER_REQUEST_H_

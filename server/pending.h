// The one way a run ends when it reaches an operation that is not built yet.
#ifndef SERVER_PENDING_H_
#define SERVER_PENDING_H_

#include "server/request.h"

// Exit status of a run that reached an operation that is not built.
inline constexpr int kNotBuiltStatus = 99;

// Prints "<operation> is not built yet." and returns the end of the run with
// kNotBuiltStatus, so that no run reports a false success.
Outcome NotBuilt(const char* operation);

#endif  // SERVER_PENDING_H_

// The one way a run ends when it reaches an operation that is not built yet.
#ifndef SERVER_PENDING_H_
#define SERVER_PENDING_H_

// Exit status of a run that reached an operation that is not built.
inline constexpr int kNotBuiltStatus = 99;

// Prints "<operation> is not built yet." and ends the process with
// kNotBuiltStatus, so that no run reports a false success.
[[noreturn]] void NotBuilt(const char* operation);

#endif  // SERVER_PENDING_H_

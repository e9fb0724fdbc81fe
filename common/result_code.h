// Result codes shared by every request-handling operation and their texts.
#ifndef COMMON_RESULT_CODE_H_
#define COMMON_RESULT_CODE_H_

#include <cstdint>

// Signed outcome of a request-handling operation. 0 is success; a positive
// value is mailed to the requester as an error reply; a negative value is only
// printed (and possibly reported to the sysop). Its absolute value indexes the
// message table.
using ResultCode = int16_t;

inline constexpr int kResultCount = 33;

// The text of message |code| (0..32): it starts and ends with a line feed.
// Out-of-range codes give the text of 0.
const char* ResultText(int code);

// Prints ResultText(|code|) unchanged on the console (standard output).
void PrintResult(int code);

#endif  // COMMON_RESULT_CODE_H_

// Result codes shared by every request-handling operation and their texts.
#ifndef COMMON_RESULT_CODE_H_
#define COMMON_RESULT_CODE_H_

#include <cstdint>

// Signed outcome of a request-handling operation. 0 is success; a positive
// value is mailed to the requester as an error reply; a negative value is only
// printed (and possibly reported to the sysop). Its absolute value indexes the
// message table.
using ResultCode = int16_t;

// The entries of the message table, by what they say. Entries that no
// operation produces keep their place.
enum Result : ResultCode {
  kNoErrors = 0,
  kWriteError = 1,
  kFileNotFound = 2,
  kHeaderNotFound = 3,
  kPartNotInFile = 4,
  kHeaderCorrupted = 5,
  kNoExtractName = 6,
  kInvalidReport = 7,
  kTooManyParts = 8,
  kBit8Stripped = 9,
  kUnknownCommand = 10,
  kReportGenerated = 11,
  kNothingToJoin = 12,
  kReportOtherFile = 13,
  kRedirectSysopOnly = 14,
  kReportSizeDiffers = 15,
  kCorrectionFailed = 16,
  kNoCrc = 17,
  kMetaTimeDiffers = 18,
  kMetafileExists = 19,
  kNoMemory = 20,
  kCannotOpenForWrite = 21,
  kReportTimeDiffers = 22,
  kMetafileNotOpened = 23,
  kBadMetaIndex = 24,
  kMailNotOpened = 25,
  kCorrectionOtherFile = 26,
  kMailWriteError = 27,
  kTitleNameDiffers = 28,
  kBadRedirectType = 29,
  kMayNotDownload = 30,
  kInvalidCommand = 31,
  kFileTooLarge = 32,
};

inline constexpr int kResultCount = 33;

// The negative form of |code|: printed and reported, never mailed.
constexpr ResultCode Unmailed(Result code) { return static_cast<ResultCode>(-code); }

// A failure of an operation's own that has no message of the table.
inline constexpr ResultCode kOwnFailure = -1;

// The text of message |code| (0..32, or its negative form): it starts and
// ends with a line feed. Out-of-range codes give the text of 0.
const char* ResultText(int code);

// Prints ResultText(|code|) unchanged on the console (standard output).
void PrintResult(int code);

// Prints the message of |code| and returns |code|: the requester is told.
inline ResultCode Failed(Result code) {
  PrintResult(code);
  return code;
}

// Prints the message of |code| and returns its negative form.
inline ResultCode FailedUnmailed(Result code) {
  PrintResult(code);
  return Unmailed(code);
}

#endif  // COMMON_RESULT_CODE_H_

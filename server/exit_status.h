// The exit statuses of kovran, which the host BBS and the sysop's scripts
// test (kovran --help lists them). 229 and 231 are the low byte of the
// results -27 and -25, 255 that of -1: a run ends with the result itself
// and the system keeps its low eight bits.
#ifndef SERVER_EXIT_STATUS_H_
#define SERVER_EXIT_STATUS_H_

#include "common/result_code.h"

// A normal end: also a request that was refused and whose error reply was
// mailed, our own error reply come back, a housekeeping mode that did its job.
inline constexpr int kNormalEndStatus = 0;

// DELETIME without a number of days, or with fewer than 10.
inline constexpr int kBadDaysStatus = 1;
// kovran --check found what would make a run fail or miss the host.
inline constexpr int kCheckProblemStatus = 1;

// The run could not set itself up, and said why: missing arguments, not
// enough memory, an error in KOVRAN.CFG, a message file that cannot be read
// or has no valid first two lines, a directory that cannot be created.
inline constexpr int kSetUpFailedStatus = 30;

// The request ended with a write error on the mail file.
inline constexpr int kMailWriteErrorStatus = 229;
// The mail file could not be opened or selected, or an error reply or the
// report could not be appended to it.
inline constexpr int kMailNotOpenedStatus = 231;

// A message could not be put into the working directory.
inline constexpr int kStagingFailedStatus = 255;
// KOVRANCLOCK could not give a mail file its new name.
inline constexpr int kPromoteFailedStatus = 255;
// The file extractor met a failure of the mail file.
inline constexpr int kExtractorMailStatus = 255;

static_assert(kMailWriteErrorStatus == (Unmailed(kMailWriteError) & 0xFF));
static_assert(kMailNotOpenedStatus == (Unmailed(kMailNotOpened) & 0xFF));
static_assert(kStagingFailedStatus == (kOwnFailure & 0xFF));

#endif  // SERVER_EXIT_STATUS_H_

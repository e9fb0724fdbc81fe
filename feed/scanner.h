// kovfeed: finds the 7PLUS code parts among the messages that the host BBS
// stored since the previous run and appends them to an output file, in the
// message form that kovran's INQUIRYFILE mode reads. With /k it also marks as
// killed ("K") the 7PLUS messages whose status in DIRMES.SYS is "F".
//
//   kovfeed outfile [/k]
//
// It runs in the host's directory: INIT.SRV (or the key = value file of
// host_settings.h), M_FILTER.SYS and KOVFEED.NBR are taken from the current
// directory. Exit status: 1 for the usage text and when the settings,
// DIRMES.SYS or the output file cannot be had, before any scanning; else the
// sum of 1 (a message file could not be opened or read), 2 (DIRMES.SYS could
// not be read or written, or the output file not written: the scan stopped)
// and 4 (KOVFEED.NBR could not be written).
//
// KOVFEED.NBR is read (again) and written while the output file is locked,
// and the record file beside the output ties each copied message to its
// number (common/feed_records.h): a second run at the same time, or the run
// after one that was killed, starts after the last message copied whole.
// With /k, a message copied whole whose kill mark a killed run did not write
// yet is an earlier message to the next run, which marks it as it marks
// every earlier 7PLUS message of status "F".
#ifndef FEED_SCANNER_H_
#define FEED_SCANNER_H_

#include <string>
#include <vector>

#include "common/run_log.h"

// What a run did, for its line in the log.
struct FeedRun {
  std::string stopped;  // the message that ended the run before any scanning
  bool ranScan = false;
  long scanned = 0, extracted = 0, killed = 0;
  int64_t next = 0;  // the message the next run starts from (up to 2^31)
  bool halted = false;
};

// The whole program: |args| are the command-line arguments after the program
// name. Writes its messages to standard output; returns the exit status and
// fills |*run| when given.
int RunScan(const std::vector<std::string>& args, FeedRun* run = nullptr);

// The run's line in the log: "feed.out /k: 3 messages scanned, 1 copied,
// 0 killed, next scan from message 12; status 0, 4 ms".
void LogFeedRun(const std::vector<std::string>& args, const FeedRun& run, int status,
                const RunClock& clock);

#endif  // FEED_SCANNER_H_

// The record file beside kovfeed's output file (feed.out -> feed.flk): how
// the output and the scan state (KOVFEED.NBR) move together, whatever ends
// a run, so that no message is copied twice, none is lost, and the output
// never ends in half a message for the extractor.
//
// kovfeed holds a flock on its output file for its whole run, from before
// it reads KOVFEED.NBR until after it has written it; kovran's extractor
// holds the same lock while it reads and deletes the file. Whoever holds the
// lock is therefore alone with the output, and a record file found then was
// left by a run that ended early.
//
// Before each message that it appends, kovfeed adds one line to the record
// file, in one write: "<length before> <length after> <message number>",
// the lengths of the output before and after the message. The message then
// goes into the output in one write. At the end of the run KOVFEED.NBR is
// written, and then the record file is removed. A run that ended before
// (killed, or unable to write KOVFEED.NBR or to cut a failed append back)
// leaves the record file, which tells what the output holds:
//  - the message of every line but the last is there whole: a line is
//    written only once the message before it is;
//  - the message of the last line is there whole when the output is at
//    least <length after> long; otherwise the output is cut back to
//    <length before>, which drops the half message (or finds none), and the
//    line counts for nothing;
//  - a last line without its line end was cut short: its message was never
//    begun.
// SettleFeedRecords does this, and rewrites the record file as one line
// "0 0 <number>" of the last message there whole: a line that stays true
// whatever happens to the output afterwards, so that the extractor settles
// the file too before it reads and deletes the output. kovfeed then starts
// after that number when KOVFEED.NBR names an earlier one, and writes it
// into KOVFEED.NBR at the end. Message numbers are taken to grow from record
// to record, as the state file's own number is.
#ifndef COMMON_FEED_RECORDS_H_
#define COMMON_FEED_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FeedRecord {
  int64_t before = 0;
  int64_t after = 0;
  int64_t number = 0;
};

// The line of |record|, with its line end (that of the mail files).
std::string FeedRecordLine(const FeedRecord& record);

// The records of a record file's |text|: its whole lines up to the first
// that is not a record.
std::vector<FeedRecord> ParseFeedRecords(std::string_view text);

struct FeedRecordsSettled {
  // False when the record file or the output could not be read, cut or
  // rewritten: the output may then end in half a message, and nothing may
  // be read from it or appended to it.
  bool ok = false;
  // The number of the last message the output holds whole by the records;
  // none without a record file or a message there whole.
  std::optional<int64_t> lastWhole;
};

// Settles the record file of the output file |outputPath| as described
// above. The caller holds the lock on the output.
FeedRecordsSettled SettleFeedRecords(std::string_view outputPath);

// Removes the record file of |outputPath| (none is no failure).
bool DropFeedRecords(std::string_view outputPath);

#endif  // COMMON_FEED_RECORDS_H_

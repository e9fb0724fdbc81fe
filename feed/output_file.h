// The scanner's output file, which kovran's INQUIRYFILE mode reads and then
// deletes. The scanner holds an exclusive flock on the file for its whole
// run; the extractor takes the same lock before it reads the file and keeps
// it until after the deletion, so that no message appended in between is
// lost. Once the lock is held, the output path must still name the file
// that was opened: when the extractor deleted it meanwhile, the path is
// opened anew (creating the file) and locked again.
//
// Each message is appended whole with one write, its line ends as the mail
// files have them (CR LF, or LF with KOVRAN_EOL=LF), after a line in the
// record file beside the output (common/feed_records.h) that says where it
// goes; a write that fails is cut back. A run killed in the middle of a
// message leaves the record file, by which the next holder of the lock
// cuts the half message away.
#ifndef FEED_OUTPUT_FILE_H_
#define FEED_OUTPUT_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/feed_records.h"

class DosFile;

class FeedOutput {
 public:
  // Opens |path| for appending (created when missing) and locks it; waits
  // while another program holds the lock. nullptr on failure.
  static std::unique_ptr<FeedOutput> Open(std::string_view path);
  ~FeedOutput();
  FeedOutput(const FeedOutput&) = delete;
  FeedOutput& operator=(const FeedOutput&) = delete;

  // Mends what a run that ended early left: SettleFeedRecords. Call it once,
  // before the first Append.
  FeedRecordsSettled Settle();
  // The line end of the output: that of the mail files.
  static std::string_view LineEnd();
  // Appends |message| (lines ending in LineEnd()), the copy of the message
  // |number|. False when the record or the message cannot be written; the
  // file then holds what it held before (or, when even the cut back fails,
  // keeps the record file for the next run to mend it), and error() tells
  // why.
  bool Append(std::string_view message, int64_t number);
  // Removes the record file once the scan state holds what it records,
  // unless a failed append could not be cut back.
  void DropRecords();
  // Closes the file, which drops the lock. False when the close fails.
  bool Close();
  int error() const { return error_; }

 private:
  FeedOutput(std::unique_ptr<DosFile> file, std::string_view path);
  bool Record(const FeedRecord& record);

  std::unique_ptr<DosFile> file_;
  std::unique_ptr<DosFile> records_;  // open from the first append on
  std::string path_;
  int error_ = 0;
  bool damaged_ = false;  // a failed append could not be cut back
};

#endif  // FEED_OUTPUT_FILE_H_

// The scanner's output file, which kovran's INQUIRYFILE mode reads and then
// deletes. The scanner holds an exclusive flock on the file for as long as it
// has it open; the extractor takes the same lock before it reads the file and
// keeps it until after the deletion, so that no message appended in between
// is lost. Once the lock is held, the output path must still name the file
// that was opened: when the extractor deleted it meanwhile, the path is
// opened anew (creating the file) and locked again.
//
// Each message is appended whole with one write, its line ends as the mail
// files have them (CR LF, or LF with KOVRAN_EOL=LF); a write that fails is
// cut back, so the file never ends in half a message.
#ifndef FEED_OUTPUT_FILE_H_
#define FEED_OUTPUT_FILE_H_

#include <memory>
#include <string>
#include <string_view>

class DosFile;

class FeedOutput {
 public:
  // Opens |path| for appending (created when missing) and locks it; waits
  // while another program holds the lock. nullptr on failure.
  static std::unique_ptr<FeedOutput> Open(std::string_view path);
  ~FeedOutput();
  FeedOutput(const FeedOutput&) = delete;
  FeedOutput& operator=(const FeedOutput&) = delete;

  // Appends |message| (lines ending in "\n"). False when the write fails;
  // the file then holds what it held before, and error() tells why.
  bool Append(std::string_view message);
  // Closes the file, which drops the lock. False when the close fails.
  bool Close();
  int error() const { return error_; }

 private:
  explicit FeedOutput(std::unique_ptr<DosFile> file);
  std::unique_ptr<DosFile> file_;
  int error_ = 0;
};

#endif  // FEED_OUTPUT_FILE_H_

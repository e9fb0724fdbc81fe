// The desk's appends to the mail import file: a batch of whole messages
// under the import lock, which can be cut back as a whole to what the file
// held before the batch. Every call into the mail-file code of the system
// lies in this file's .cc.
#ifndef DESK_MAIL_OUT_H_
#define DESK_MAIL_OUT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class MailFiles;

class MailBatch {
 public:
  // Takes the import lock of |mailPath|, measures the file and creates it
  // empty when it is missing. False when one of these fails; nothing is
  // then held and the file is unchanged.
  bool Begin(std::string_view mailPath);
  // Makes the batch one that stands only as a whole: until the file
  // |markerPath| (which the caller has created) is gone, a run that finds
  // the lock left by a killed desk cuts the file back to its length before
  // Begin. Call before the first Append. False when the lock cannot record
  // it (nothing may then be appended).
  bool StandsOnlyWithout(std::string_view markerPath);
  // Appends one message (lines ending in "\n", written with the mail line
  // ends). False when it could not be written whole.
  bool Append(std::string_view message);
  // Closes the file after the last append. False when the close failed.
  bool Finish();
  // Cuts the file back to its length before Begin (removes it when Begin
  // created it). False when that fails: the lock then stays, for the next
  // run to cut the file back while the marker exists.
  bool CutBack();
  // Drops the import lock.
  void End();
  MailBatch();
  ~MailBatch();

 private:
  bool CutBackOnce();
  std::string path_;
  std::unique_ptr<MailFiles> mail_;
  bool held_ = false;
  bool existed_ = false;
  int64_t before_ = 0;
};

#endif  // DESK_MAIL_OUT_H_

// What a writer of mail needs of the mail files: the codec's answers (parts,
// correction files, error reports) go through this interface, so that the
// codec never sees a path, a lock or a roll-over rule. The real mail files
// implement it (common/mail_files.h); unit tests use one in memory.
#ifndef COMMON_MAIL_SINK_H_
#define COMMON_MAIL_SINK_H_

#include <string_view>

enum class AppendResult { kOk, kOpenFailed, kWriteFailed };

class MailSink {
 public:
  virtual ~MailSink() = default;

  // Brings the current mail file up to date right before a message is built
  // for it: moves on to the next numbered file when the current one has
  // reached the threshold. False when the current file cannot be measured
  // or named.
  virtual bool CheckRollover() = 0;

  // Appends one whole message (lines ending in "\n") to the current mail
  // file: all of it, or nothing. kOpenFailed when the file or its lock
  // cannot be had, kWriteFailed when the write failed (nothing is left).
  virtual AppendResult Append(std::string_view message) = 0;

  // Takes the lock that guards the mail files for the appends that follow,
  // so that the messages of one answer reach the host together. False when
  // it cannot be had. Held until ReleaseLock.
  virtual bool HoldLock() = 0;
  virtual void ReleaseLock() = 0;
};

// Holds the lock of a sink for one scope: Take() once, released on every
// return.
class MailLockHold {
 public:
  explicit MailLockHold(MailSink& sink) : sink_(sink) {}
  ~MailLockHold() {
    if (held_) sink_.ReleaseLock();
  }
  MailLockHold(const MailLockHold&) = delete;
  MailLockHold& operator=(const MailLockHold&) = delete;

  bool Take() {
    held_ = held_ || sink_.HoldLock();
    return held_;
  }

 private:
  MailSink& sink_;
  bool held_ = false;
};

#endif  // COMMON_MAIL_SINK_H_

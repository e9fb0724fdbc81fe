// What a writer of mail needs of the mail files: the codec's answers (parts,
// correction files, error reports) go through this interface, so that the
// codec never sees a path, a lock or a roll-over rule. The real mail files
// implement it (common/mail_files.h); unit tests use one in memory.
#ifndef COMMON_MAIL_SINK_H_
#define COMMON_MAIL_SINK_H_

#include <string>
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

  // A writer may also build a large message in the form it takes in the
  // mail file and have it written as it stands (AppendInMailForm), with no
  // copy and no look at the lines it made itself. Text it takes from
  // elsewhere (calls, titles, file names: lines ending in "\n") it puts in
  // that form with MailForm, which writes control bytes as "?" as Append
  // does and gives the line ends of the mail file; its own lines, which
  // must hold no control byte, it ends with LineEnd(). The defaults serve a
  // sink that takes every message through Append.
  virtual std::string MailForm(std::string_view text) const { return std::string(text); }
  virtual std::string_view LineEnd() const { return "\n"; }
  virtual AppendResult AppendInMailForm(std::string_view message) {
    return Append(message);
  }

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

// A mail sink in memory for the codec's unit tests: it keeps every message
// with the name of the file it went to, and fails where a test tells it to.
#ifndef CODEC_MEMORY_MAIL_SINK_FOR_TEST_H_
#define CODEC_MEMORY_MAIL_SINK_FOR_TEST_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/mail_sink.h"

class MemoryMailSink final : public MailSink {
 public:
  struct Message {
    std::string file;  // the current file when it was appended
    std::string text;  // as the codec built it, "\n" line ends
  };

  bool CheckRollover() override {
    ++rollovers;
    if (rollovers == rolloverAt) current = rolloverTo;
    return rolloverOk;
  }
  AppendResult Append(std::string_view message) override {
    if (++appends == failAt) return failWith;
    messages.push_back({current, std::string(message)});
    return AppendResult::kOk;
  }
  bool HoldLock() override {
    if (!lockFree) return false;
    held = true;
    ++holds;
    return true;
  }
  void ReleaseLock() override { held = false; }

  // What the test sets.
  bool rolloverOk = true;
  int rolloverAt = 0;  // the roll-over check that moves on to |rolloverTo|
  std::string rolloverTo = "MAIL.000";
  int failAt = 0;  // the append that fails with |failWith|
  AppendResult failWith = AppendResult::kWriteFailed;
  bool lockFree = true;

  // What the codec did.
  std::string current = "MAIL.IN";
  std::vector<Message> messages;
  int rollovers = 0;
  int appends = 0;
  int holds = 0;
  bool held = false;
};

#endif  // CODEC_MEMORY_MAIL_SINK_FOR_TEST_H_

// What a codec operation needs of the server's process-wide state, filled in
// by the dispatcher. The codec never includes a server header.
#ifndef CODEC_CODEC_CONTEXT_H_
#define CODEC_CODEC_CONTEXT_H_

#include <cstdint>
#include <functional>
#include <string>

struct CodecContext {
  // Where the codec's answers go and who sends them.
  std::string replyType = "SP";
  std::string replyCall;
  std::string replyBbs;
  std::string bbsCall;
  std::string subDir;  // directory part of the request's file word, may be empty

  std::string workDir;       // ends in a separator
  std::string convertedDir;  // ends in a separator
  int32_t errorReportLimit = -1;  // bytes; -1: no limit
  int32_t maxOriginalSize = 0;    // bytes; 0: no limit

  // The sysop's report text; the codec replaces its content.
  std::string* reportText = nullptr;
  // The mail file the codec appends to, brought up to date by
  // checkMailRollover() (0, or -1 when it fails) before every message.
  std::string* currentMailFile = nullptr;
  // The host's import file (MAIL.IN); its lock guards every mail file.
  std::string mailPath;
  std::function<int()> checkMailRollover;
};

#endif  // CODEC_CODEC_CONTEXT_H_

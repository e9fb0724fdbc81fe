// What a codec operation needs of the server's process-wide state, filled in
// by the dispatcher. The codec never includes a server header.
#ifndef CODEC_CODEC_CONTEXT_H_
#define CODEC_CODEC_CONTEXT_H_

#include <cstdint>
#include <string>

class MailSink;

struct CodecContext {
  // Where the codec's answers go and who sends them.
  std::string replyType = "SP";
  std::string replyCall;
  std::string replyBbs;
  std::string bbsCall;
  std::string subDir;  // directory part of the request's file word, may be empty

  std::string workDir;            // ends in a separator
  std::string convertedDir;       // ends in a separator
  std::string importFile;         // the mail file the host imports, as configured
  int32_t errorReportLimit = -1;  // bytes; -1: no limit
  int32_t maxOriginalSize = 0;    // bytes; 0: no limit

  // The sysop's report text; the codec replaces its content.
  std::string* reportText = nullptr;
  // Where the codec's messages are appended: the mail files of the host.
  MailSink* mail = nullptr;
};

#endif  // CODEC_CODEC_CONTEXT_H_

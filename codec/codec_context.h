// What a codec operation needs of the server's process-wide state, filled in
// by the dispatcher. The codec never includes a server header.
#ifndef CODEC_CODEC_CONTEXT_H_
#define CODEC_CODEC_CONTEXT_H_

#include <cstdint>
#include <string>
#include <vector>

class MailSink;

// What an operation did, for the run's line in the log. Each operation
// fills in the fields of what it did and leaves the rest; the codec never
// reads them.
struct CodecDone {
  // A code part staged for its decode: its path, its number (0 for a file
  // of one part) and the parts that are still awaited.
  std::string staged;
  int stagedPart = 0;
  int stagedOf = 0;
  std::vector<int> awaited;
  // Parts, or correction files, mailed: the file they were made from (its
  // path), its length, how many messages went, and the one part asked for.
  std::string sentFrom;
  int64_t sentBytes = 0;
  int sentMessages = 0;
  int partCount = 0;
  int partWanted = 0;  // 0: the whole file
  bool corrections = false;
  // A decode or correction ended: the file's name and length.
  std::string file;
  int32_t fileBytes = 0;
  // Complete: where the file lies now (empty when it could not be placed).
  bool complete = false;
  std::string placedAt;
  // Lines still missing: the metafile that keeps them, their count and the
  // first few (global line numbers).
  std::string metafile;
  int32_t missingLines = 0;
  std::vector<int32_t> firstMissing;
  uint16_t linesPerPart = 0;
  // A correction: its metafile and the lines it filled in.
  std::string corrected;
  int32_t restoredLines = 0;
  // The error report of an incomplete decode.
  enum class Report : uint8_t { kNone, kMailed, kWithheld };
  Report errorReport = Report::kNone;
  std::string withheldIn;  // ERRORS.BIG
};

// How many missing lines a CodecDone names.
inline constexpr size_t kFirstMissingNamed = 8;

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
  // What the operation did, for the log; none when nobody asks.
  CodecDone* done = nullptr;
};

#endif  // CODEC_CODEC_CONTEXT_H_

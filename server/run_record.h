// What one run of kovran did, gathered as the run goes, and its line in the
// log (common/run_log.h):
//
//   request from DL1ABC @ DB0ABC "FOO.ZIP": sent download/FOO.ZIP, 12000
//   bytes in 3 parts, to DL1ABC @ DB0ABC; status 0, 12 ms
//
// The mode, the sender and title of a request, what was done (phrases, "; "
// between), the exit status and the time taken. A line is an error when the
// status is not 0, a warning when a file still lacks lines.
#ifndef SERVER_RUN_RECORD_H_
#define SERVER_RUN_RECORD_H_

#include <string>
#include <string_view>
#include <vector>

#include "codec/codec_context.h"
#include "common/result_code.h"
#include "common/run_log.h"
#include "server/request.h"

class RunRecord {
 public:
  // The words the line begins with: "request", "KOVRANCLOCK", "DELETIME 30".
  void SetMode(std::string mode) { mode_ = std::move(mode); }
  // The sender and the title of the request, after the mode.
  void SetRequest(const Request& request);
  // One phrase of what was done.
  void Note(std::string_view phrase);
  void Raise(LogLevel level) { level_ = MoreSevere(level_, level); }
  // The run writes no line: it did nothing worth one.
  void Quiet() { quiet_ = true; }

  // The line for a run that ends with |status|.
  std::string Line(int status) const;
  // Writes the line, unless the run is quiet.
  void Write(int status) const;

 private:
  RunClock clock_;
  std::string mode_;
  std::string who_;
  std::string what_;
  LogLevel level_ = LogLevel::kInfo;
  bool quiet_ = false;
};

// "USER1 @ DB0ABC": a call and its BBS.
std::string CallAt(std::string_view call, std::string_view bbs);

// The phrases of what the dispatcher and the codec did for |request|, as
// |done| tells it: the part staged, the file sent, decoded or corrected,
// the error report. Without the staging with |withoutStaging|.
std::vector<std::string> DonePhrases(const CodecDone& done, const Request& request,
                                     bool withoutStaging = false);

// A file that still lacks lines makes the line a warning.
LogLevel LevelOf(const CodecDone& done);

// The phrase of a result other than 0: "error reply 2 mailed (File not
// found, or unable to open.)", or "result -16 (Correction not successful.)"
// with the sysop's |reportText| in the brackets when there is one.
std::string ResultPhrase(ResultCode result, bool replied, const std::string& reportText);

// The phrase of the sysop report sent with result |sent|: "report to SYSOP
// mailed" or "... not mailed"; empty when |reportTo| switches reports off.
std::string ReportPhrase(const std::string& reportTo, ResultCode sent);

// The phrases joined with |separator|.
std::string Joined(const std::vector<std::string>& phrases, std::string_view separator);

#endif  // SERVER_RUN_RECORD_H_

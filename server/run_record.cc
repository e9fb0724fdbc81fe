#include "server/run_record.h"

#include "common/mail_append.h"
#include "server/waiting_transfers.h"

namespace {

std::string Count(int64_t n, std::string_view thing) {
  return std::to_string(n) + " " + std::string(thing) + (n == 1 ? "" : "s");
}

// "(part/line 2/3 2/4 and 12 more)": the first missing lines of |done|.
std::string FirstMissing(const CodecDone& done) {
  std::string text = " (part/line";
  for (int32_t line : done.firstMissing) {
    text += " ";
    if (done.linesPerPart == 0) {
      text += std::to_string(line);
    } else {
      text += std::to_string(line / done.linesPerPart + 1) + "/" +
              std::to_string(line % done.linesPerPart);
    }
  }
  const int64_t more = int64_t(done.missingLines) - int64_t(done.firstMissing.size());
  if (more > 0) text += " and " + std::to_string(more) + " more";
  return text + ")";
}

// The file a decode or a correction ended with.
std::string FilePhrase(const CodecDone& done, bool corrected) {
  const std::string bytes = Count(done.fileBytes, "byte");
  if (done.complete) {
    return done.file + " complete, " + bytes +
           (done.placedAt.empty() ? ", not placed" : ", in " + done.placedAt);
  }
  if (done.missingLines == 0) return done.file + ", " + bytes + ", not complete";
  return done.file + ", " + bytes + ", " + Count(done.missingLines, "line") +
         (corrected ? " still" : "") + " missing" + FirstMissing(done) + ", kept in " +
         done.metafile;
}

std::string StagedPhrase(const CodecDone& done) {
  std::string text = "staged " + done.staged;
  if (done.stagedPart == 0) return text;
  text += ", part " + std::to_string(done.stagedPart) + " of " + std::to_string(done.stagedOf);
  if (!done.awaited.empty()) text += ", waiting for " + PartList(done.awaited);
  return text;
}

std::string SentPhrase(const CodecDone& done, const Request& request) {
  const std::string to = ", to " + CallAt(request.replyCall, request.replyBbs);
  const std::string bytes = Count(done.sentBytes, "byte");
  if (done.corrections) {
    return "answered with " + Count(done.sentMessages, "correction file") + " made from " +
           done.sentFrom + ", " + bytes + to;
  }
  const std::string parts = " in " + Count(done.partCount, "part");
  if (done.partWanted != 0) {
    return "sent part " + std::to_string(done.partWanted) + " of " + done.sentFrom + ", " +
           bytes + parts + to;
  }
  return "sent " + done.sentFrom + ", " + bytes + parts + to;
}

}  // namespace

void RunRecord::SetRequest(const Request& request) {
  who_ = "from " + CallAt(request.requesterCall, request.requesterBbs) + " \"" +
         WithoutControlBytes(request.title) + "\"";
}

void RunRecord::Note(std::string_view phrase) {
  if (phrase.empty()) return;
  if (!what_.empty()) what_ += "; ";
  what_ += phrase;
}

std::string RunRecord::Line(int status) const {
  std::string line = mode_;
  if (!who_.empty()) line += " " + who_;
  if (!what_.empty()) line += ": " + what_;
  return line + "; status " + std::to_string(status) + ", " + clock_.Elapsed();
}

void RunRecord::Write(int status) const {
  if (quiet_) return;
  const LogLevel level = status != 0 ? MoreSevere(level_, LogLevel::kError) : level_;
  WriteRunLog("kovran", level, Line(status));
}

std::string CallAt(std::string_view call, std::string_view bbs) {
  std::string text(call);
  if (!bbs.empty()) text += " @ " + std::string(bbs);
  return text;
}

std::vector<std::string> DonePhrases(const CodecDone& done, const Request& request,
                                     bool withoutStaging) {
  std::vector<std::string> phrases;
  if (!done.staged.empty() && !withoutStaging) phrases.push_back(StagedPhrase(done));
  if (done.sentMessages > 0) phrases.push_back(SentPhrase(done, request));
  if (!done.corrected.empty()) {
    phrases.push_back("correction applied to " + done.corrected + ", " +
                      Count(done.restoredLines, "line") + " restored: " +
                      FilePhrase(done, true));
  } else if (!done.file.empty()) {
    phrases.push_back("decoded: " + FilePhrase(done, false));
  }
  if (done.errorReport == CodecDone::Report::kMailed)
    phrases.push_back("error report mailed to " +
                      CallAt(request.replyCall, request.replyBbs));
  if (done.errorReport == CodecDone::Report::kWithheld)
    phrases.push_back("error report withheld in " + done.withheldIn);
  return phrases;
}

LogLevel LevelOf(const CodecDone& done) {
  return done.missingLines > 0 ? LogLevel::kWarning : LogLevel::kInfo;
}

std::string ReportPhrase(const std::string& reportTo, ResultCode sent) {
  if (reportTo.find('*') != std::string::npos) return {};
  return "report to " + reportTo + (sent == kNoErrors ? " mailed" : " not mailed");
}

std::string ResultPhrase(ResultCode result, bool replied, const std::string& reportText) {
  if (result > 0) {
    return "error reply " + std::to_string(result) + (replied ? " mailed (" : " not mailed (") +
           OneLine(ResultText(result)) + ")";
  }
  return "result " + std::to_string(result) + " (" +
         OneLine(reportText.empty() ? std::string_view(ResultText(result)) : reportText) + ")";
}

std::string Joined(const std::vector<std::string>& phrases, std::string_view separator) {
  std::string text;
  for (const std::string& phrase : phrases) {
    if (!text.empty()) text += separator;
    text += phrase;
  }
  return text;
}

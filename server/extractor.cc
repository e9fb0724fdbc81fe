// The file extractor: every message of a file of messages that carries a
// 7PLUS code part is written, with a rebuilt send line and title, into the
// temporary message file and run through intake and dispatch as if the host
// had handed it over. The input is deleted once it has been read to its end.
#include "server/extractor.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/feed_records.h"
#include "common/file_names.h"
#include "common/run_log.h"
#include "common/text_line.h"
#include "server/dispatch.h"
#include "server/exit_status.h"
#include "server/mail.h"
#include "server/run_record.h"

namespace {

// Lines of the input and of the copy are read in pieces of this length.
constexpr size_t kLinePiece = 99;
constexpr size_t kCallMax = 6;
constexpr size_t kHeaderNameMax = 14;
// The header line's own prefix, before its numbers.
constexpr size_t kHeaderPrefix = 7;
constexpr std::string_view kHeaderStart = " go_7+";
constexpr std::string_view kOwnTag = "<+KOVRAN";

// What a failure of the extractor's own returns.
constexpr ResultCode kTempWriteFailed = -1;
constexpr ResultCode kNotOpened = -2;

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void SkipBlanks(std::string_view& text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
}

// Blanks, then at most |max| letters and digits.
std::string ReadCall(std::string_view& text) {
  SkipBlanks(text);
  size_t n = 0;
  while (n < text.size() && n < kCallMax && IsAlnum(text[n])) ++n;
  std::string call(text.substr(0, n));
  text.remove_prefix(n);
  return call;
}

// Blanks, then at most |max| characters up to the next blank.
std::string ReadWord(std::string_view& text, size_t max) {
  SkipBlanks(text);
  size_t n = 0;
  while (n < text.size() && n < max && !IsBlank(text[n])) ++n;
  std::string word(text.substr(0, n));
  text.remove_prefix(n);
  return word;
}

// Blanks, then a decimal number with an optional sign, held within the
// range of an int. False when there are no digits.
bool ReadNumber(std::string_view& text, int* value) {
  SkipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  long long n = 0;
  while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    if (n <= INT_MAX) n = n * 10 + (text.front() - '0');
    text.remove_prefix(1);
  }
  if (n > INT_MAX) n = INT_MAX;
  *value = static_cast<int>(negative ? -n : n);
  return true;
}

// The input cannot be opened: said on the console and in the report.
Outcome CannotOpen(const std::string& path, std::string& reportText) {
  reportText = "\nFile extractor:\nUnable to open " + path + "\n";
  std::fputs(reportText.c_str(), stdout);
  return Outcome::Of(kNotOpened);
}

bool IsMessageEnd(std::string_view line) { return DosNameEqual(line, "/EX"); }

// The send line of a message, rebuilt as "command receiver < sender"
// without its "@" part, and its sender.
struct SendLine {
  std::string line;
  std::string sender;
};

// The line is a send line when it begins with "SB ", "ST " or "SP " in any
// case and has a receiver and, after its "<", a sender. Empty when not.
SendLine ParseSendLine(std::string_view line) {
  const std::string start = UpperAscii(line.substr(0, 3));
  if (start != "SB " && start != "ST " && start != "SP ") return {};
  std::string_view rest = line;
  const std::string command = ReadWord(rest, line.size());
  const std::string receiver = ReadCall(rest);
  if (receiver.empty()) return {};
  size_t lt = line.find('<');
  if (lt == std::string_view::npos) return {};
  std::string_view after = line.substr(lt + 1);
  std::string sender = ReadCall(after);
  if (sender.empty()) return {};
  return {command + " " + receiver + " < " + sender, sender};
}

// A title that begins with a copy prefix: "CP", a call and a colon.
bool IsCopyTitle(std::string_view title) {
  if (title.substr(0, 3) != "CP ") return false;
  std::string_view rest = title.substr(2);
  if (ReadCall(rest).empty()) return false;
  return !rest.empty() && rest.front() == ':';
}

// What the header line of a code part says of the part.
struct CodeHeader {
  int part = 0;
  int partCount = 0;
  std::string fileName;
};

bool ParseHeader(std::string_view line, CodeHeader* header) {
  if (line.size() < kHeaderPrefix) return false;
  std::string_view rest = line.substr(kHeaderPrefix);
  if (!ReadNumber(rest, &header->part)) return false;
  if (ReadWord(rest, rest.size()).empty()) return false;
  if (!ReadNumber(rest, &header->partCount)) return false;
  header->fileName = ReadWord(rest, kHeaderNameMax);
  return !header->fileName.empty();
}

// The input read line by line. A read error counts as the end of the file
// for the scan, and is remembered, so that the input is not deleted.
class InputLines {
 public:
  explicit InputLines(std::unique_ptr<DosFile> file) : file_(std::move(file)) {}
  ~InputLines() {
    if (file_) file_->Close();
  }
  InputLines(const InputLines&) = delete;
  InputLines& operator=(const InputLines&) = delete;

  // The next piece without its line end, as far as a C string sees it.
  bool Next(std::string& line) {
    if (!Piece()) return false;
    line = UpToNul(piece_);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return true;
  }
  // The next piece as it stands in the file, line end included.
  bool Piece() {
    PieceEnd end = ReadTextPiece(*file_, kLinePiece, piece_);
    if (end == PieceEnd::kError) failed_ = true;
    return end != PieceEnd::kNone && end != PieceEnd::kError;
  }
  const std::string& piece() const { return piece_; }
  DosFile& file() { return *file_; }
  bool failed() const { return failed_; }

 private:
  std::unique_ptr<DosFile> file_;
  std::string piece_;
  bool failed_ = false;
};

// What the messages of one extraction came to, for the log: counts of the
// common ends, a phrase for each message that came to more.
struct ExtractTally {
  int staged = 0;
  int alreadyThere = 0;
  int refused = 0;
  std::vector<std::string> messages;
  LogLevel level = LogLevel::kInfo;

  void Note(RunRecord& record) const;
};

void ExtractTally::Note(RunRecord& record) const {
  std::vector<std::string> counts;
  auto count = [&](int n, const char* one, const char* many) {
    if (n > 0) counts.push_back(std::to_string(n) + (n == 1 ? one : many));
  };
  count(staged, " part staged", " parts staged");
  count(alreadyThere, " already there", " already there");
  count(refused, " refused", " refused");
  record.Note(counts.empty() ? "nothing staged" : Joined(counts, ", "));
  for (const std::string& message : messages) record.Note(message);
  record.Raise(level);
}

class Extractor {
 public:
  Extractor(const std::string& path, const ServerConfig& config, MailFiles& mail,
            std::string& reportText, ExtractTally* tally)
      : path_(path), config_(config), mail_(mail), reportText_(reportText), tally_(tally) {}

  Outcome Run();

 private:
  // Opens the input at |position|; false, with the report set, on failure.
  bool OpenInput(int64_t position);
  Outcome ReadFailed();
  // Reads to the end of the current message: false at the end of the file.
  bool SkipMessage();
  enum class HeaderFind { kFound, kMessageEnd, kEndOfFile };
  HeaderFind FindCodeHeader(std::string& line);
  // Copies the message into the temporary file; -1 or -2 on failure.
  ResultCode WriteTemp(const std::string& sendLine, const std::string& title,
                       int64_t bodyStart);
  // Intake, dispatch and the answers of one message.
  Outcome RunMessage();

  // The phrase of a message that came to more than its staging.
  void NoteMessage(const Request& request, const CodecDone& done, ResultCode outcome,
                   const std::vector<std::string>& answers);

  const std::string& path_;
  const ServerConfig& config_;
  MailFiles& mail_;
  std::string& reportText_;
  ExtractTally* tally_;  // none when the log is off
  std::unique_ptr<InputLines> in_;
  // The user lines, read once for all the messages of the run.
  UserList users_;
};

void Extractor::NoteMessage(const Request& request, const CodecDone& done,
                            ResultCode outcome, const std::vector<std::string>& answers) {
  if (!done.staged.empty()) ++tally_->staged;
  std::vector<std::string> phrases = DonePhrases(done, request, /*withoutStaging=*/true);
  phrases.insert(phrases.end(), answers.begin(), answers.end());
  if (phrases.empty() && outcome == kNoErrors) return;
  if (outcome < 0) phrases.push_back(ResultPhrase(outcome, false, reportText_));
  tally_->messages.push_back(request.name + request.ext + " from " +
                             CallAt(request.requesterCall, request.requesterBbs) + ": " +
                             Joined(phrases, ", "));
  tally_->level = MoreSevere(tally_->level, LevelOf(done));
}

bool Extractor::OpenInput(int64_t position) {
  in_.reset();
  auto file = DosFile::Open(path_, OpenMode::kRead, FileKind::kText);
  if (!file || !file->Seek(position, SEEK_SET)) return false;
  file->SetBuffer(kStreamBuffer);
  in_ = std::make_unique<InputLines>(std::move(file));
  return true;
}

Outcome Extractor::ReadFailed() {
  in_.reset();
  reportText_ = "\nFile extractor:\nError reading " + path_ + "\n";
  std::fputs(reportText_.c_str(), stdout);
  return Outcome::Of(kNotOpened);
}

bool Extractor::SkipMessage() {
  std::string line;
  while (in_->Next(line)) {
    if (IsMessageEnd(line)) return true;
  }
  return false;
}

Extractor::HeaderFind Extractor::FindCodeHeader(std::string& line) {
  while (in_->Next(line)) {
    if (line.substr(0, kHeaderStart.size()) == kHeaderStart) return HeaderFind::kFound;
    if (IsMessageEnd(line)) return HeaderFind::kMessageEnd;
  }
  return HeaderFind::kEndOfFile;
}

ResultCode Extractor::WriteTemp(const std::string& sendLine, const std::string& title,
                                int64_t bodyStart) {
  auto temp = DosFile::Open(kExtractTempName, OpenMode::kWrite, FileKind::kText);
  if (!temp) {
    reportText_ = "\nFile extractor:\nUnable to open temporary file for write.\n";
    return kNotOpened;
  }
  std::fputs("Copying.... ", stdout);
  temp->SetBuffer(kStreamBuffer);
  temp->Printf("%s\n%s\n", sendLine.c_str(), title.c_str());
  const bool sought = in_->file().Seek(bodyStart, SEEK_SET);
  while (sought && in_->Piece()) {
    const std::string& piece = in_->piece();
    temp->Write(piece);
    std::string_view line = UpToNul(piece);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (IsMessageEnd(line) || temp->Error()) break;
  }
  const bool written = temp->Close();
  if (!sought || in_->failed()) {
    DosDelete(kExtractTempName);
    return ReadFailed().result;
  }
  if (!written) {
    DosDelete(kExtractTempName);  // half a message is never taken for one
    reportText_ = "\nFile extractor:\nError writing tmpfile.\n";
    return kTempWriteFailed;
  }
  return kNoErrors;
}

Outcome Extractor::RunMessage() {
  Request request;
  std::fputs("Read file info.... ", stdout);
  const std::string temp(kExtractTempName);
  Outcome intake = ReadRequest(temp, config_, request, reportText_, &users_);
  if (intake.endsRun()) return intake;
  if (tally_ && !intake.accepted()) ++tally_->refused;
  ResultCode outcome = kNoErrors;
  CodecDone done;
  std::vector<std::string> answers;  // for the log
  if (intake.accepted()) {
    std::fputs("Attempt to compose.... ", stdout);
    Outcome dispatched = DispatchRequest(temp, request, config_, mail_, reportText_,
                                         tally_ ? &done : nullptr);
    if (dispatched.endsRun()) return dispatched;
    outcome = dispatched.result;
    if (outcome > 0 && SendErrorReply(outcome, request, config_, mail_) != kNoErrors)
      return Outcome::EndRun(kMailNotOpenedStatus);
    if (outcome > 0) answers.push_back(ResultPhrase(outcome, true, reportText_));
  }
  const ResultCode result = outcome;
  if (!reportText_.empty() && !IsMailFailure(outcome)) {
    outcome = SendReport(reportText_, request, config_, mail_);
    if (std::string phrase = ReportPhrase(config_.reportTo, outcome); !phrase.empty())
      answers.push_back(std::move(phrase));
  }
  if (tally_ && intake.accepted()) NoteMessage(request, done, result, answers);
  reportText_.clear();
  if (IsMailFailure(outcome)) return Outcome::EndRun(kExtractorMailStatus);
  return Outcome::Of(kNoErrors);
}

Outcome Extractor::Run() {
  if (!OpenInput(0)) return CannotOpen(path_, reportText_);
  std::string line;
  while (in_->Next(line)) {
    reportText_.clear();
    const SendLine send = ParseSendLine(line);
    if (send.line.empty()) continue;
    std::string title;
    if (!in_->Next(title)) break;
    const int64_t bodyStart = in_->file().Tell();
    const std::string tag =
        title.find(kOwnTag) != std::string::npos ? std::string(kOwnTag) : "";
    if (IsMessageEnd(title)) continue;
    const bool ownMessage = DosNameEqual(send.sender, config_.bbsCall) && !tag.empty();
    if (ownMessage || IsCopyTitle(title)) {
      if (!SkipMessage()) break;
      continue;
    }
    std::string_view titleRest = title;
    const DosPathParts word = SplitDosPath(ReadWord(titleRest, title.size()));

    HeaderFind found = FindCodeHeader(line);
    if (found == HeaderFind::kEndOfFile) break;
    if (found == HeaderFind::kMessageEnd) continue;
    CodeHeader header;
    if (!ParseHeader(line, &header)) continue;
    const std::string stem(NameStem(header.fileName));
    const std::string ext = TitlePartExtension(header.part, header.partCount);
    const std::string dir = DosNameEqual(stem, word.name) ? word.dir : "";
    const std::string rebuiltTitle = dir + stem + ext + "  " + tag;
    std::printf("\n%s -> %s ", header.fileName.c_str(), ext.c_str());
    if (DosExists(config_.workDir + stem + ext)) {
      std::fputs("Already receive.", stdout);
      if (tally_) ++tally_->alreadyThere;
      continue;
    }
    if (DosExists(config_.workDir + header.fileName)) {
      std::fputs("Already received.", stdout);
      if (tally_) ++tally_->alreadyThere;
      continue;
    }

    if (ResultCode copied = WriteTemp(send.line, rebuiltTitle, bodyStart);
        copied != kNoErrors)
      return Outcome::Of(copied);
    const int64_t next = in_->file().Tell();
    in_.reset();  // closed while the message runs
    Outcome ran = RunMessage();
    if (ran.endsRun()) return ran;
    if (!OpenInput(next)) return CannotOpen(path_, reportText_);
  }
  if (in_->failed()) return ReadFailed();
  std::fputs("\nDone.", stdout);
  in_.reset();
  DosDelete(path_);
  DosDelete(kExtractTempName);
  return Outcome::Of(kNoErrors);
}

}  // namespace

Outcome ExtractFromFile(const std::string& path, const ServerConfig& config,
                        MailFiles& mail, std::string& reportText, RunRecord* record) {
  if (!DosExists(path)) {
    // A schedule's run with nothing to read: no line.
    if (record) record->Quiet();
    return Outcome::Of(kNoErrors);
  }
  std::printf("\nKOVRAN File extractor.\nSearch for 7plus file in %s\n", path.c_str());
  ExtractTally tally;
  Extractor extractor(path, config, mail, reportText, record ? &tally : nullptr);
  // Noted however the extraction ends.
  struct NoteAtEnd {
    const ExtractTally& tally;
    RunRecord* record;
    ~NoteAtEnd() {
      if (record) tally.Note(*record);
    }
  } noteAtEnd{tally, record};
  // The scanner appends to this file under the same lock, so nothing it
  // adds can fall between the last read and the deletion. The lock lives on
  // a descriptor of its own, open from before the first read until after
  // the deletion, whatever happens to the input stream meanwhile.
  std::unique_ptr<DosFile> lock = DosFile::Open(path, OpenMode::kRead, FileKind::kBinary);
  // A scanner run that ended in the middle of a message left its record
  // beside the file: the half message is cut away before anything is read.
  if (!lock || !lock->Lock() || !SettleFeedRecords(path).ok) {
    if (lock) lock->Close();
    return CannotOpen(path, reportText);
  }
  Outcome outcome = extractor.Run();
  lock->Close();
  return outcome;
}

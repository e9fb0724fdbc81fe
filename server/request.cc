#include "server/request.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "common/result_code.h"
#include "common/text_line.h"
#include "server/exit_status.h"
#include "server/server_config.h"

namespace {

// Line limits of the message file, line feed included.
constexpr size_t kFirstLinesMax = 99;  // header, title, "R:" lines, first body line
constexpr size_t kBodyLineMax = 81;
constexpr size_t kReportLineMax = 79;  // the lines after an error report's header
constexpr size_t kCommandMax = 80;

constexpr const char* kInvalidFile = "\nInvalid argument file. (May be read error.)\n";

// One line of the message file as text: a line is cut at a NUL byte, as the
// parsers would see it, and never holds more than its reader's limit.
class MessageReader {
 public:
  explicit MessageReader(std::unique_ptr<DosFile> file) : file_(std::move(file)) {}
  ~MessageReader() { file_->Close(); }
  MessageReader(const MessageReader&) = delete;
  MessageReader& operator=(const MessageReader&) = delete;

  // False at the end of the file. An empty final piece after the last line
  // end is the end too.
  bool Next(size_t max, std::string& line) {
    PieceEnd end = ReadTextPiece(*file_, max, piece_);
    if (end == PieceEnd::kNone || (end == PieceEnd::kError && piece_.empty()))
      return false;
    line = UpToNul(piece_);
    return true;
  }

 private:
  std::unique_ptr<DosFile> file_;
  std::string piece_;
};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

ResultCode Refuse(Result code) { return Failed(code); }

RequestKind KindOf(std::string_view ext) {
  switch (KindOfExtension(ext)) {
    case NameKind::kCodePart:
      return RequestKind::CodePart;
    case NameKind::kErrorReport:
      return RequestKind::ErrorReport;
    case NameKind::kCorrection:
      return RequestKind::Correction;
    case NameKind::kOther:
      break;
  }
  return RequestKind::FileRequest;
}

// True when some component of |path| is "." or "..".
bool HasDotComponent(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsDosSeparator(path[end])) ++end;
    std::string_view part = path.substr(start, end - start);
    if (part == "." || part == "..") return true;
    start = end + 1;
  }
  return false;
}

// A reported file name must name a file in the directory of the original.
bool IsPlainFileName(std::string_view name) {
  if (name.find(':') != std::string_view::npos) return false;
  for (char c : name) {
    if (IsDosSeparator(c)) return false;
  }
  return !HasDotComponent(name);
}

// The title without its copy prefixes "CP call:", which stand before the
// file word.
std::string WithoutCopyPrefixes(std::string work) {
  while (StartsWith(work, "CP ")) {
    char prefixCall[7];
    int used = -1;
    if (std::sscanf(work.c_str(), "CP %6[a-zA-Z0-9]:%n", prefixCall, &used) != 1 ||
        used < 0) {
      break;
    }
    size_t next = static_cast<size_t>(used);
    while (next < work.size() && (work[next] == ' ' || work[next] == '\t')) ++next;
    work.erase(0, next);
  }
  return work;
}

// The BBS named by a forwarding line (upper case), or nothing when |line| is
// no forwarding line.
std::optional<std::string> ForwardingBbs(const std::string& line) {
  char field[16], bbs[7];
  if (!StartsWith(line, "R:") || std::sscanf(line.c_str(), "%*s %15[^.\n]", field) != 1) {
    return std::nullopt;
  }
  const char* f = field;
  if (*f == '@') ++f;
  if (*f == ':') ++f;
  if (std::sscanf(f, "%6s", bbs) != 1) return std::nullopt;
  return std::string(bbs);
}

// One run of ReadRequest over one message file.
class Intake {
 public:
  Intake(MessageReader& reader, const ServerConfig& config, Request& request,
         std::string& reportText, UserList& users)
      : reader_(reader), config_(config), r_(request), reportText_(reportText),
        users_(users) {}

  Outcome Read();

 private:
  Outcome ReadSendLineAndTitle(std::string& line);
  ResultCode RefuseUnauthorized(Result code);
  ResultCode SplitFileWord(const std::string& work);
  ResultCode ReadToCommand(const std::string& line, const char* args);
  ResultCode ReadPartCommand(const std::string& line, const char* args);
  ResultCode ScanBody(std::string& line, std::string* header, bool* found);
  ResultCode CheckHeader(const std::string& header);
  ResultCode CheckCorrectionHeader(const char* fields);
  ResultCode CheckErrorReport(const char* fields);
  ResultCode CheckCodePartHeader(const char* fields);

  MessageReader& reader_;
  const ServerConfig& config_;
  Request& r_;
  std::string& reportText_;
  UserList& users_;
};

// The warning to the sysop about a request that the user's rights forbid.
ResultCode Intake::RefuseUnauthorized(Result code) {
  std::string text = "\nWarning: unauthorized request from " + r_.requesterCall + " @ " +
                     r_.requesterBbs + "\nRequest: " + r_.title + "\n";
  if (text.size() > kReportTextMax) text.resize(kReportTextMax);
  reportText_ = text;
  return Refuse(code);
}

// The file word: the request's directory part, name and extension.
ResultCode Intake::SplitFileWord(const std::string& work) {
  char word[kFirstLinesMax + 1];
  if (std::sscanf(work.c_str(), " %99s", word) != 1) return Refuse(kInvalidCommand);
  DosPathParts parts = SplitDosPath(word);
  if (parts.empty() || parts.wildcard) return Refuse(kInvalidCommand);
  // The file is always looked up inside a download directory: the drive and
  // the leading separators are dropped, and no component may climb out.
  std::string_view rest = word;
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
  if (HasDotComponent(rest)) return Refuse(kInvalidCommand);
  std::string dir = parts.dir;
  size_t lead = 0;
  while (lead < dir.size() && IsDosSeparator(dir[lead])) ++lead;
  r_.subDir = dir.substr(lead);
  r_.name = parts.name;
  r_.ext = parts.ext;
  return kNoErrors;
}

// "KOVRAN TO type call @ bbs"; |args| is the text after the word TO.
ResultCode Intake::ReadToCommand(const std::string& line, const char* args) {
  r_.toCommand = line.substr(0, kCommandMax);
  if (!r_.rights.mayRedirect) return RefuseUnauthorized(kRedirectSysopOnly);
  char type[4], call[7], bbs[7];
  if (std::sscanf(args, " %3s %6[a-zA-Z0-9] @ %6[A-Za-z0-9]", type, call, bbs) != 3) {
    return Refuse(kInvalidCommand);
  }
  std::string t = UpperAscii(type), c = UpperAscii(call), b = UpperAscii(bbs);
  if (t != "SB" && t != "SP") return Refuse(kBadRedirectType);
  r_.toType = r_.replyType = t;
  r_.toCall = r_.replyCall = c;
  r_.toBbs = r_.replyBbs = b;
  return kNoErrors;
}

// "KOVRAN PART n", n decimal or "0x" and hexadecimal; |args| is the text
// after the word PART.
ResultCode Intake::ReadPartCommand(const std::string& line, const char* args) {
  r_.partCommand = line.substr(0, kCommandMax);
  if (!r_.rights.mayDownload) return RefuseUnauthorized(kMayNotDownload);
  char token[9];
  if (std::sscanf(args, " %8[a-fA-F0-9xX]", token) != 1) return Refuse(kInvalidCommand);
  long number = 0;
  int got;
  if (token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    unsigned long hex = 0;
    got = std::sscanf(token + 2, " %lx", &hex);
    number = static_cast<long>(hex);
  } else {
    got = std::sscanf(token, " %ld", &number);
  }
  if (got != 1) return Refuse(kInvalidCommand);
  if (number < 1 || number > 255) return Refuse(kPartNotInFile);
  r_.partWanted = static_cast<int16_t>(number);
  return kNoErrors;
}

ResultCode Intake::CheckCorrectionHeader(const char* fields) {
  char name[9], ext[5];
  unsigned number = 0;
  if (std::sscanf(fields, " %8[^.].%4s", name, ext) != 2 ||
      (std::strcmp(ext, "COR") != 0 && std::sscanf(ext, "C%x", &number) != 1)) {
    return Refuse(kHeaderCorrupted);
  }
  if (!DosNameEqual(name, r_.name)) return Refuse(kTitleNameDiffers);
  return kNoErrors;
}

ResultCode Intake::CheckErrorReport(const char* fields) {
  char name[14];
  if (std::sscanf(fields, " %13s", name) != 1) return Refuse(kHeaderCorrupted);
  if (!DosNameEqual(name, r_.name + r_.ext)) return Refuse(kTitleNameDiffers);
  std::string line;
  char reported[14];
  long long size = 0;  // read 64 bits wide on every machine, then cut to 32
  if (!reader_.Next(kReportLineMax, line)) return Refuse(kInvalidReport);
  if (std::sscanf(line.c_str(), " 7PLUS error report: %13s %*d %lld", reported, &size) !=
          2 &&
      std::sscanf(line.c_str(), " 7PLUS error report: %13s %*d %*s %lld", reported,
                  &size) != 2) {
    return Refuse(kInvalidReport);
  }
  if (!IsPlainFileName(reported)) return Refuse(kInvalidReport);
  for (;;) {
    if (!reader_.Next(kReportLineMax, line)) return Refuse(kInvalidReport);
    unsigned long long stamp = 0;
    if (std::sscanf(line.c_str(), "[%llX]", &stamp) == 1) {
      r_.reportedName = reported;
      r_.reportedSize = static_cast<int32_t>(size);
      r_.reportedTime = static_cast<uint32_t>(stamp);
      return kNoErrors;
    }
  }
}

ResultCode Intake::CheckCodePartHeader(const char* fields) {
  long long wide[2] = {0, 0};
  char name[15];
  // Read 64 bits wide and cut to an int, as "%d" reads where long has 64
  // bits: the same numbers on every machine.
  const int got = std::sscanf(fields, " %lld %*s %lld %14[^. ]", &wide[0], &wide[1], name);
  const int part = static_cast<int>(wide[0]), total = static_cast<int>(wide[1]);
  // A part count beyond the largest one the format can carry is as damaged
  // as a missing one.
  if (got != 3 || part < 1 || total < 1 || part > total || total > 255) {
    return Refuse(kHeaderCorrupted);
  }
  r_.headerName = name;
  if (!DosNameEqual(name, r_.name)) return Refuse(kTitleNameDiffers);
  if (DosNameEqual(r_.ext, kSinglePartExt)) return kNoErrors;
  if (!DosNameEqual(PartExtension(part), r_.ext)) return Refuse(kTitleNameDiffers);
  r_.partTotal = static_cast<int16_t>(total);
  return kNoErrors;
}

// The send line and the title; the run ends here when either is unusable or
// the message is our own error reply come back.
Outcome Intake::ReadSendLineAndTitle(std::string& line) {
  char call[7];
  if (!reader_.Next(kFirstLinesMax, line) ||
      std::sscanf(line.c_str(), " %*s %*s < %6[A-Za-z0-9]", call) != 1) {
    std::fputs(kInvalidFile, stdout);
    return Outcome::EndRun(kSetUpFailedStatus);
  }
  if (!reader_.Next(kFirstLinesMax, line)) {
    std::fputs(kInvalidFile, stdout);
    return Outcome::EndRun(kSetUpFailedStatus);
  }
  if (line.size() >= 12 && DosNameEqual(line.substr(0, 12), "KOVRAN ERROR")) {
    return Outcome::EndRun(kNormalEndStatus);
  }
  char title[kFirstLinesMax + 1];
  if (std::sscanf(line.c_str(), " %99[^\n]", title) != 1) {
    std::fputs(kInvalidFile, stdout);
    return Outcome::EndRun(kSetUpFailedStatus);
  }
  r_.replyBbs = config_.bbsCall;
  r_.replyCall = UpperAscii(call);
  r_.title = UpperAscii(title);
  r_.replyType = "SP";
  r_.requesterBbs = r_.replyBbs;
  r_.requesterCall = r_.replyCall;
  return Outcome::Of(kNoErrors);
}

// Commands, then the 7PLUS header: |*found| with the header fields right
// after the marker in |*header|.
ResultCode Intake::ScanBody(std::string& line, std::string* header, bool* found) {
  const bool commands =
      r_.kind == RequestKind::ErrorReport || r_.kind == RequestKind::FileRequest;
  *found = false;
  for (;;) {
    UpperAsciiInPlace(line);
    char word[6];
    int wordEnd = -1;
    // The arguments follow the command word, whatever blank or tab stands
    // between the words.
    if (commands && std::sscanf(line.c_str(), " KOVRAN %5s%n", word, &wordEnd) == 1 &&
        wordEnd >= 0) {
      const char* args = line.c_str() + wordEnd;
      ResultCode code = kNoErrors;
      bool command = true;
      if (std::strcmp(word, "TO") == 0) {
        code = ReadToCommand(line, args);
      } else if (std::strcmp(word, "PART") == 0) {
        code = ReadPartCommand(line, args);
      } else {
        command = false;
      }
      if (code != kNoErrors) return code;
      if (command) {
        if (!reader_.Next(kBodyLineMax, line)) return kNoErrors;
        continue;
      }
    }
    for (std::string_view marker : {" GO_TEXT.", " GO_7+."}) {
      size_t at = line.find(marker);
      if (at != std::string::npos) {
        *header = line.substr(at + marker.size());
        *found = true;
        return kNoErrors;
      }
    }
    if (!reader_.Next(kBodyLineMax, line)) return kNoErrors;
  }
}

ResultCode Intake::CheckHeader(const std::string& header) {
  switch (r_.kind) {
    case RequestKind::Correction:
      return CheckCorrectionHeader(header.c_str());
    case RequestKind::ErrorReport:
      return CheckErrorReport(header.c_str());
    case RequestKind::CodePart:
      return CheckCodePartHeader(header.c_str());
    case RequestKind::FileRequest:
      break;
  }
  return kNoErrors;
}

Outcome Intake::Read() {
  std::string line;
  if (Outcome first = ReadSendLineAndTitle(line); first.endsRun()) return first;
  if (!ReadUserRights(config_, r_.requesterCall, &r_.rights, users_)) return Outcome::EndRun(kSetUpFailedStatus);
  const std::string work = WithoutCopyPrefixes(r_.title);

  // Forwarding lines: the last one names the requester's BBS.
  bool haveLine = reader_.Next(kFirstLinesMax, line);
  while (haveLine) {
    UpperAsciiInPlace(line);
    std::optional<std::string> bbs = ForwardingBbs(line);
    if (!bbs) break;
    r_.replyBbs = r_.requesterBbs = *bbs;
    haveLine = reader_.Next(kFirstLinesMax, line);
  }
  if (!haveLine) return Outcome::Of(Refuse(kInvalidCommand));

  // A message from another server of this kind is answered to the server.
  if (work.find("<+KOVRAN") != std::string::npos && r_.replyBbs != config_.bbsCall) {
    r_.replyCall = "KOVRAN";
  }

  if (ResultCode code = SplitFileWord(work); code != kNoErrors) return Outcome::Of(code);
  r_.kind = KindOf(r_.ext);
  std::string header;
  bool found = false;
  if (ResultCode code = ScanBody(line, &header, &found); code != kNoErrors) {
    return Outcome::Of(code);
  }
  if (r_.kind == RequestKind::FileRequest) {
    if (!r_.rights.mayDownload) return Outcome::Of(RefuseUnauthorized(kMayNotDownload));
    return Outcome::Of(kNoErrors);
  }
  if (!found) return Outcome::Of(Refuse(kHeaderNotFound));
  return Outcome::Of(CheckHeader(header));
}

}  // namespace

Outcome ReadRequest(const std::string& path, const ServerConfig& config, Request& request,
                    std::string& reportText, UserList* users) {
  request = Request();
  auto file = DosFile::Open(path, OpenMode::kRead, FileKind::kText);
  if (!file) {
    std::fputs("\nUnable to open argument file.\n", stdout);
    // A name like an option that names nothing was meant as one.
    if (!path.empty() && path[0] == '-' && !DosExists(path))
      std::fputs("kovran: unknown option; `kovran --help` lists the call forms\n", stderr);
    return Outcome::EndRun(kSetUpFailedStatus);
  }
  MessageReader reader(std::move(file));
  UserList own;
  return Intake(reader, config, request, reportText, users != nullptr ? *users : own).Read();
}

#include "server/request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/result_code.h"
#include "common/text_line.h"
#include "server/server_config.h"

namespace {

// Line limits of the message file, line feed included.
constexpr size_t kFirstLinesMax = 99;  // header, title, "R:" lines, first body line
constexpr size_t kBodyLineMax = 81;
constexpr size_t kReportLineMax = 79;  // the lines after an error report's header
constexpr size_t kCommandMax = 80;
constexpr size_t kReportTextMax = 249;

// One line of the message file as text: a line is cut at a NUL byte, as the
// parsers would see it, and never holds more than its reader's limit.
class MessageReader {
 public:
  explicit MessageReader(std::unique_ptr<DosFile> file) : file_(std::move(file)) {}
  ~MessageReader() { Close(); }
  void Close() {
    if (file_) file_->Close();
    file_.reset();
  }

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

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

[[noreturn]] void EndRun(MessageReader& reader, const char* message, int status) {
  reader.Close();
  if (message != nullptr) std::fputs(message, stdout);
  std::fflush(stdout);
  std::exit(status);
}

ResultCode Refuse(ResultCode code) {
  PrintResult(code);
  return code;
}

// The warning to the sysop about a request that the user's rights forbid.
ResultCode RefuseUnauthorized(ResultCode code) {
  std::string text = "\nWarning: unauthorized request from " + g_request.requesterCall +
                     " @ " + g_request.requesterBbs + "\nRequest: " + g_request.title +
                     "\n";
  if (text.size() > kReportTextMax) text.resize(kReportTextMax);
  g_reportText = text;
  return Refuse(code);
}

RequestKind KindOfExtension(const std::string& ext) {
  std::string e = ext;
  UpperAsciiInPlace(e);
  bool twoHex = e.size() == 4 && IsHexDigit(e[2]) && IsHexDigit(e[3]);
  if (e == ".7PL" || (twoHex && e[1] == 'P')) return RequestKind::CodePart;
  if (e == ".ERR") return RequestKind::ErrorReport;
  if (e == ".COR" || (twoHex && e[1] == 'C')) return RequestKind::Correction;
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

// The file word: the request's directory part, name and extension.
ResultCode SplitFileWord(const std::string& work) {
  char word[kFirstLinesMax + 1];
  if (std::sscanf(work.c_str(), " %99s", word) != 1) return Refuse(31);
  DosPathParts parts = SplitDosPath(word);
  if (parts.empty() || parts.wildcard) return Refuse(31);
  // The file is always looked up inside a download directory: the drive and
  // the leading separators are dropped, and no component may climb out.
  std::string_view rest = word;
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
  if (HasDotComponent(rest)) return Refuse(31);
  std::string dir = parts.dir;
  size_t lead = 0;
  while (lead < dir.size() && IsDosSeparator(dir[lead])) ++lead;
  g_request.subDir = dir.substr(lead);
  g_request.name = parts.name;
  g_request.ext = parts.ext;
  return 0;
}

// "KOVRAN TO type call @ bbs"; |args| is the text after the word TO. 0 to go
// on with the next line.
ResultCode ReadToCommand(const std::string& line, const char* args) {
  g_request.toCommand = line.substr(0, kCommandMax);
  if (!g_request.rights.mayRedirect) return RefuseUnauthorized(14);
  char type[4], call[7], bbs[7];
  if (std::sscanf(args, " %3s %6[a-zA-Z0-9] @ %6[A-Za-z0-9]", type, call, bbs) != 3) {
    return Refuse(31);
  }
  std::string t = type, c = call, b = bbs;
  UpperAsciiInPlace(t);
  UpperAsciiInPlace(c);
  UpperAsciiInPlace(b);
  if (t != "SB" && t != "SP") return Refuse(29);
  g_request.toType = t;
  g_request.toCall = c;
  g_request.toBbs = b;
  g_request.replyType = t;
  g_request.replyCall = c;
  g_request.replyBbs = b;
  return 0;
}

// "KOVRAN PART n", n decimal or "0x" and hexadecimal; |args| is the text
// after the word PART.
ResultCode ReadPartCommand(const std::string& line, const char* args) {
  g_request.partCommand = line.substr(0, kCommandMax);
  if (!g_request.rights.mayDownload) return RefuseUnauthorized(30);
  char token[9];
  if (std::sscanf(args, " %8[a-fA-F0-9xX]", token) != 1) return Refuse(31);
  long number = 0;
  int got;
  if (token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    unsigned long hex = 0;
    got = std::sscanf(token + 2, " %lx", &hex);
    number = static_cast<long>(hex);
  } else {
    got = std::sscanf(token, " %ld", &number);
  }
  if (got != 1) return Refuse(31);
  if (number < 1 || number > 255) return Refuse(4);
  g_request.partWanted = static_cast<int16_t>(number);
  return 0;
}

ResultCode CheckCorrectionHeader(const char* fields) {
  char name[9], ext[5];
  unsigned number = 0;
  if (std::sscanf(fields, " %8[^.].%4s", name, ext) != 2 ||
      (std::strcmp(ext, "COR") != 0 && std::sscanf(ext, "C%x", &number) != 1)) {
    return Refuse(5);
  }
  if (!DosNameEqual(name, g_request.name)) return Refuse(28);
  return 0;
}

ResultCode CheckErrorReport(const char* fields, MessageReader& reader) {
  char name[14];
  if (std::sscanf(fields, " %13s", name) != 1) return Refuse(5);
  if (!DosNameEqual(name, g_request.name + g_request.ext)) return Refuse(28);
  std::string line;
  char reported[14];
  long size = 0;
  if (!reader.Next(kReportLineMax, line)) return Refuse(7);
  if (std::sscanf(line.c_str(), " 7PLUS error report: %13s %*d %ld", reported, &size) !=
          2 &&
      std::sscanf(line.c_str(), " 7PLUS error report: %13s %*d %*s %ld", reported,
                  &size) != 2) {
    return Refuse(7);
  }
  if (!IsPlainFileName(reported)) return Refuse(7);
  for (;;) {
    if (!reader.Next(kReportLineMax, line)) return Refuse(7);
    unsigned long stamp = 0;
    if (std::sscanf(line.c_str(), "[%lX]", &stamp) == 1) {
      g_request.reportedName = reported;
      g_request.reportedSize = static_cast<int32_t>(size);
      g_request.reportedTime = static_cast<uint32_t>(stamp);
      return 0;
    }
  }
}

ResultCode CheckCodePartHeader(const char* fields) {
  int part = 0, total = 0;
  char name[15];
  // A part count beyond the largest one the format can carry is as damaged
  // as a missing one.
  if (std::sscanf(fields, " %d %*s %d %14[^. ]", &part, &total, name) != 3 || part < 1 ||
      total < 1 || part > total || total > 255) {
    return Refuse(5);
  }
  g_request.headerName = name;
  if (!DosNameEqual(name, g_request.name)) return Refuse(28);
  if (DosNameEqual(g_request.ext, ".7PL")) return 0;
  char ext[16];
  std::snprintf(ext, sizeof ext, ".P%02X", part);
  if (!DosNameEqual(ext, g_request.ext)) return Refuse(28);
  g_request.partTotal = static_cast<int16_t>(total);
  return 0;
}

}  // namespace

ResultCode ReadRequest(const std::string& path) {
  Request& r = g_request;
  r.partTotal = 0;
  auto file = DosFile::Open(path, OpenMode::kRead, FileKind::kText);
  if (!file) {
    std::fputs("\nUnable to open argument file.\n", stdout);
    std::fflush(stdout);
    std::exit(30);
  }
  MessageReader reader(std::move(file));
  const char* invalid = "\nInvalid argument file. (May be read error.)\n";

  // Header line and title.
  std::string line;
  char call[7];
  if (!reader.Next(kFirstLinesMax, line) ||
      std::sscanf(line.c_str(), " %*s %*s < %6[A-Za-z0-9]", call) != 1) {
    EndRun(reader, invalid, 30);
  }
  if (!reader.Next(kFirstLinesMax, line)) EndRun(reader, invalid, 30);
  if (line.size() >= 12 && DosNameEqual(line.substr(0, 12), "KOVRAN ERROR")) {
    EndRun(reader, nullptr, 0);  // our own error reply came back
  }
  char title[kFirstLinesMax + 1];
  if (std::sscanf(line.c_str(), " %99[^\n]", title) != 1) EndRun(reader, invalid, 30);

  r.replyBbs = g_config.bbsCall;
  r.replyCall = call;
  UpperAsciiInPlace(r.replyCall);
  r.title = title;
  UpperAsciiInPlace(r.title);
  r.replyType = "SP";
  r.requesterBbs = r.replyBbs;
  r.requesterCall = r.replyCall;
  r.rights = ReadUserRights(r.requesterCall);

  // Copy prefixes "CP call:" before the file word.
  std::string work = r.title;
  for (;;) {
    if (!StartsWith(work, "CP ")) break;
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

  // Forwarding lines: the last one names the requester's BBS.
  bool haveLine = reader.Next(kFirstLinesMax, line);
  while (haveLine) {
    UpperAsciiInPlace(line);
    char field[16], bbs[7];
    if (!StartsWith(line, "R:") ||
        std::sscanf(line.c_str(), "%*s %15[^.\n]", field) != 1) {
      break;
    }
    const char* f = field;
    if (*f == '@') ++f;
    if (*f == ':') ++f;
    if (std::sscanf(f, "%6s", bbs) != 1) break;
    r.replyBbs = bbs;
    r.requesterBbs = bbs;
    haveLine = reader.Next(kFirstLinesMax, line);
  }
  if (!haveLine) return Refuse(31);

  // A message from another server of this kind is answered to the server.
  if (work.find("<+KOVRAN") != std::string::npos && r.replyBbs != g_config.bbsCall) {
    r.replyCall = "KOVRAN";
  }

  if (ResultCode code = SplitFileWord(work); code != 0) return code;
  r.kind = KindOfExtension(r.ext);
  bool commands =
      r.kind == RequestKind::ErrorReport || r.kind == RequestKind::FileRequest;

  // Body scan: commands, then the 7PLUS header.
  std::string header;  // the header fields, right after the marker
  bool found = false;
  for (;;) {
    UpperAsciiInPlace(line);
    char word[6];
    int wordEnd = -1;
    // The arguments follow the command word, whatever blank or tab stands
    // between the words.
    if (commands && std::sscanf(line.c_str(), " KOVRAN %5s%n", word, &wordEnd) == 1 &&
        wordEnd >= 0) {
      const char* args = line.c_str() + wordEnd;
      if (std::strcmp(word, "TO") == 0) {
        if (ResultCode code = ReadToCommand(line, args); code != 0) return code;
        if (!reader.Next(kBodyLineMax, line)) break;
        continue;
      }
      if (std::strcmp(word, "PART") == 0) {
        if (ResultCode code = ReadPartCommand(line, args); code != 0) return code;
        if (!reader.Next(kBodyLineMax, line)) break;
        continue;
      }
    }
    size_t at = line.find(" GO_TEXT.");
    if (at != std::string::npos) {
      header = line.substr(at + 9);
      found = true;
      break;
    }
    at = line.find(" GO_7+.");
    if (at != std::string::npos) {
      header = line.substr(at + 7);
      found = true;
      break;
    }
    if (!reader.Next(kBodyLineMax, line)) break;
  }

  if (r.kind == RequestKind::FileRequest) {
    if (!r.rights.mayDownload) return RefuseUnauthorized(30);
    return 0;
  }
  if (!found) return Refuse(3);
  switch (r.kind) {
    case RequestKind::Correction:
      return CheckCorrectionHeader(header.c_str());
    case RequestKind::ErrorReport:
      return CheckErrorReport(header.c_str(), reader);
    case RequestKind::CodePart:
      return CheckCodePartHeader(header.c_str());
    case RequestKind::FileRequest:
      break;
  }
  return 0;
}

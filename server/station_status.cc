// kovran --status: what waits in the working directory and in the mail
// queue. Files are read only as far as their formats define them; a file
// that cannot be read so is passed over.
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/metafile.h"
#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "common/result_code.h"
#include "common/text_line.h"
#include "server/exit_status.h"
#include "server/server_config.h"
#include "server/sysop_words.h"

namespace {

// A message line is read in pieces of this length; the 7PLUS header line
// is far shorter.
constexpr size_t kStatusPiece = 256;
// Where the header of a part stands: after the send line, the title, the
// forwarding lines and a body that is short for any part this system reads.
constexpr int kHeaderSearchLines = 400;

std::string Age(const std::string& path) {
  std::optional<time_t> mtime = DosModTime(path);
  if (!mtime) return "age unknown";
  return AgeText(std::time(nullptr) - *mtime) + " old";
}

// The number of parts that the 7PLUS header of the part file |path| gives,
// or 0 when it has none that reads.
int PartCountOf(const std::string& path) {
  std::unique_ptr<DosFile> in = DosFile::Open(path, OpenMode::kRead, FileKind::kText);
  if (!in) return 0;
  std::string piece;
  int count = 0;
  for (int n = 0; n < kHeaderSearchLines && count == 0; ++n) {
    PieceEnd end = ReadTextPiece(*in, kStatusPiece, piece);
    if (end == PieceEnd::kNone || end == PieceEnd::kError) break;
    std::string upper = UpperAscii(UpToNul(piece));
    size_t at = upper.find(" GO_7+.");
    if (at == std::string::npos) continue;
    int part = 0;
    int total = 0;
    if (std::sscanf(upper.c_str() + at + 7, " %d %*s %d", &part, &total) == 2 &&
        part >= 1 && total >= part && total <= 255) {
      count = total;
    }
  }
  in->Close();
  return count;
}

struct PartGroup {
  std::string firstName;  // the first part file's name, for the listing
  std::vector<std::string> paths;
  time_t newest = 0;
};

void ShowWaitingParts(const std::string& workDir, const std::vector<std::string>& names) {
  std::map<std::string, PartGroup> groups;  // by upper-case stem
  for (const std::string& name : names) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos ||
        KindOfExtension(name.substr(dot)) != NameKind::kCodePart ||
        DosNameEqual(name.substr(dot), kSinglePartExt)) {
      continue;
    }
    PartGroup& group = groups[UpperAscii(NameStem(name))];
    if (group.firstName.empty()) group.firstName = name;
    group.paths.push_back(workDir + name);
    group.newest = std::max(group.newest, DosModTime(workDir + name).value_or(0));
  }
  if (groups.empty()) std::puts("Waiting for parts: none");
  for (const auto& [stem, group] : groups) {
    int total = 0;
    for (const std::string& path : group.paths) {
      if ((total = PartCountOf(path)) != 0) break;
    }
    std::string of = total > 0 ? std::to_string(total) : "?";
    // All parts there and still kept: they wait with a metafile for
    // corrections, or they could not be decoded.
    bool allThere = total > 0 && size_t(total) <= group.paths.size();
    std::printf("%s: %s, %zu of %s parts, newest %s old\n",
                allThere ? "Parts kept" : "Waiting for parts",
                std::string(NameStem(group.firstName)).c_str(), group.paths.size(),
                of.c_str(), AgeText(std::time(nullptr) - group.newest).c_str());
  }
}

// The missing-line count from the index at the end of a metafile, or -1
// when the file holds no index that the correction would accept.
int32_t MissingCountOf(const std::string& path) {
  std::unique_ptr<DosFile> in = DosFile::Open(path, OpenMode::kRead, FileKind::kBinary);
  if (!in) return -1;
  MetaIndex index;
  const bool read = ReadMetaIndex(*in, &index) == kNoErrors;
  in->Close();
  return read ? index.missingCount : -1;
}

void ShowMetafiles(const std::string& workDir, const std::vector<std::string>& names) {
  int shown = 0;
  for (const std::string& name : names) {
    if (!IsMetafileName(name)) continue;
    int32_t missing = MissingCountOf(workDir + name);
    if (missing < 0) continue;
    std::printf("Waiting for corrections: %s, %d line%s missing, %s\n", name.c_str(),
                int(missing), missing == 1 ? "" : "s", Age(workDir + name).c_str());
    ++shown;
  }
  if (shown == 0) std::puts("Waiting for corrections: none");
}

// The complete messages ("#" ... "/EX") in ERRORS.BIG.
int WithheldReports(const std::string& path) {
  std::unique_ptr<DosFile> in = DosFile::Open(path, OpenMode::kRead, FileKind::kText);
  if (!in) return 0;
  std::string piece;
  bool inMessage = false;
  bool lineStart = true;
  int count = 0;
  for (PieceEnd end; (end = ReadTextPiece(*in, kStatusPiece, piece)) != PieceEnd::kNone &&
                     end != PieceEnd::kError;) {
    if (lineStart && piece == "#\n") inMessage = true;
    if (lineStart && piece == "/EX\n" && inMessage) {
      ++count;
      inMessage = false;
    }
    lineStart = end == PieceEnd::kLineEnd;
  }
  in->Close();
  return count;
}

void ShowMail(const ServerConfig& config) {
  int shown = 0;
  auto show = [&](const std::string& path) {
    std::optional<int64_t> size = DosFileLength(path);
    if (!size) return;
    std::printf("Queued mail: %s, %lld bytes\n", path.c_str(),
                static_cast<long long>(*size));
    ++shown;
  };
  if (DosExists(config.mailPath)) show(config.mailPath);
  const std::string dir = MailDirOf(config.mailPath);
  if (std::optional<std::vector<std::string>> names =
          DosFindFiles(OrCurrentDir(dir), kMailFilesPattern)) {
    for (const std::string& name : *names) {
      if (MailNumberOf(name) >= 0) show(dir + name);
    }
  }
  if (shown == 0) std::puts("Queued mail: none");
}

}  // namespace

int ShowStatus() {
  ServerConfig config;
  if (!ReadConfigToLook(&config)) return kSetUpFailedStatus;
  std::optional<std::vector<std::string>> names =
      DosFindFiles(OrCurrentDir(config.workDir), "*.*");
  if (!names) {
    std::printf("Working directory %s: missing or unreadable, nothing waits there\n",
                config.workDir.c_str());
  } else {
    std::printf("Working directory %s\n", config.workDir.c_str());
    ShowWaitingParts(config.workDir, *names);
    ShowMetafiles(config.workDir, *names);
    std::printf("Withheld error reports in ERRORS.BIG: %d\n",
                WithheldReports(ErrorsBigPath(config.workDir)));
  }
  ShowMail(config);
  return kNormalEndStatus;
}

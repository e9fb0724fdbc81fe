// kovran --status: what waits in the working directory and in the mail
// queue, one line each.
#include "server/station_status.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "common/text_line.h"
#include "server/exit_status.h"
#include "server/server_config.h"
#include "server/sysop_view.h"
#include "server/waiting_transfers.h"

namespace {

// A message line is read in pieces of this length.
constexpr size_t kStatusPiece = 256;

// One line per waiting transfer: the groups of parts, then the metafiles;
// what has waited longer than a day is marked.
void ShowWaiting(const std::string& workDir, const std::vector<std::string>& names) {
  // Taken once, so that all transfers are measured against the same moment.
  const time_t now = std::time(nullptr);
  const std::vector<WaitingTransfer> waiting = FindWaitingTransfers(workDir, names);
  // Two passes over the same list, parts first and metafiles second; each pass prints its own
  // "none" line when nothing of its sort was shown.
  for (bool metafiles : {false, true}) {
    int shown = 0;
    for (const WaitingTransfer& t : waiting) {
      if ((t.kind == WaitingTransfer::Kind::kMetafile) != metafiles) continue;
      const char* label = metafiles ? "Waiting for corrections"
                          : t.kind == WaitingTransfer::Kind::kPartsKept ? "Parts kept"
                                                                        : "Waiting for parts";
      std::printf("%s: %s, %s%s\n", label, t.name.c_str(), WaitingDetails(t, now).c_str(),
                  WaitedOverADay(t, now) ? "; waiting over a day" : "");
      ++shown;
    }
    if (shown == 0)
      std::puts(metafiles ? "Waiting for corrections: none" : "Waiting for parts: none");
  }
}

// The complete messages ("#" ... "/EX") in ERRORS.BIG.
int WithheldReports(const std::string& path) {
  // A file that cannot be opened counts as no reports, which covers the usual case that ERRORS.BIG
  // is not there.
  std::unique_ptr<DosFile> in = DosFile::Open(path, OpenMode::kRead, FileKind::kText);
  if (!in) return 0;
  std::string piece;
  bool inMessage = false;
  // A line longer than a piece arrives in several, and only the first has this set. The tail of
  // such a line can thus read "/EX" without being taken for the end of a message.
  bool lineStart = true;
  int count = 0;
  // Ends at the end of the file and at a read error alike; what was counted up to then is
  // returned.
  for (PieceEnd end; (end = ReadTextPiece(*in, kStatusPiece, piece)) != PieceEnd::kNone &&
                     end != PieceEnd::kError;) {
    // A message counts at its "/EX" and not at its "#". The lines "#", "#", "/EX" give 1, a lone
    // "/EX" gives 0, and a last message without its end is left out.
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

// The import file comes first, since it is what the host takes next, then the numbered files in
// the order the search gives them.
void ShowMail(const ServerConfig& config) {
  int shown = 0;
  // A file whose length cannot be had, for instance because the host took it meanwhile, is passed
  // over and does not count as shown.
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
      // The pattern can match names that are no numbered mail file; those give a negative number
      // and are left out.
      if (MailNumberOf(name) >= 0) show(dir + name);
    }
  }
  if (shown == 0) std::puts("Queued mail: none");
}

}  // namespace

int ShowStatus() {
  ServerConfig config;
  if (!ReadConfigToLook(&config)) return kSetUpFailedStatus;
  // One listing serves the whole view of the waiting transfers. No value means the directory could
  // not be searched, while an empty list is a normal directory in which nothing waits.
  std::optional<std::vector<std::string>> names =
      DosFindFiles(OrCurrentDir(config.workDir), "*.*");
  if (!names) {
    std::printf("Working directory %s: missing or unreadable, nothing waits there\n",
                config.workDir.c_str());
  } else {
    std::printf("Working directory %s\n", config.workDir.c_str());
    ShowWaiting(config.workDir, *names);
    std::printf("Withheld error reports in ERRORS.BIG: %d\n",
                WithheldReports(ErrorsBigPath(config.workDir)));
  }
  // Shown even when the working directory is missing, as the mail queue lies in a directory of its
  // own option.
  ShowMail(config);
  return kNormalEndStatus;
}

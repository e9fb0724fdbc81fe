// kovran --check: what a run would meet, told before the host starts one.
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "common/mail_append.h"
#include "server/server_config.h"
#include "server/sysop_words.h"

namespace {

// Counts what would end a run with status 30 or 231.
struct CheckTally {
  // A count above zero makes CheckStation return 1; warnings leave the status alone.
  int problems = 0;
  int warnings = 0;
};

void Line(const std::string& text) { std::printf("%s\n", text.c_str()); }

void Problem(CheckTally& tally, const std::string& text) {
  ++tally.problems;
  Line(text);
}

void Warning(CheckTally& tally, const std::string& text) {
  ++tally.warnings;
  Line("Warning: " + text);
}

// The path of a configured directory without its trailing separator, as
// the run creates it.
std::string WithoutSeparator(const std::string& dir) {
  // Cuts the last character whatever it is, so the caller must pass a name that ends in its
  // separator: "work/" gives "work". A name of one character stays, which keeps the root "/" from
  // becoming empty.
  return dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir;
}

// The working or the converted directory: a run creates its last level.
void CheckRunDirectory(CheckTally& tally, const char* what, const std::string& dir) {
  const std::string head = std::string(what) + " " + dir + ": ";
  if (DosIsDirectory(dir)) {
    if (DosIsWritable(dir)) {
      Line(head + "exists, writable");
    } else {
      Line(head + "exists");
      Warning(tally, dir + " is not writable: parts and files cannot be put there");
    }
    return;
  }
  const std::string path = WithoutSeparator(dir);
  // The parent comes from the name without its separator: "/srv/work" gives "/srv/", and plain
  // "work" gives "", which becomes ".". With the separator left on, the directory would be its own
  // parent.
  const std::string parent = OrCurrentDir(MailDirOf(path));
  // Something other than a directory may hold the name and block its creation, so the path must be
  // free as well as the parent writable.
  if (!DosExists(path) && DosIsDirectory(parent) && DosIsWritable(parent)) {
    Line(head + "missing, created on the first run");
    return;
  }
  Problem(tally, head + "missing and cannot be created (" +
                     (DosExists(path) ? "not a directory"
                                      : "its parent is missing or not writable") +
                     "): a run ends with status 30");
}

void CheckMailFiles(CheckTally& tally, const ServerConfig& config) {
  const std::string mailDir = MailDirOf(config.mailPath);
  const std::string dirName = mailDir.empty() ? "the current directory" : mailDir;
  if (!DosIsDirectory(OrCurrentDir(mailDir))) {
    Problem(tally, "Mail directory " + dirName +
                       ": missing; kovran never creates it: a run ends with status 231");
  } else if (!DosIsWritable(OrCurrentDir(mailDir))) {
    Problem(tally,
            "Mail directory " + dirName + ": not writable: a run ends with status 231");
  } else {
    Line("Mail directory " + dirName + ": exists, writable");
  }
  if (DosExists(config.mailPath)) {
    // Empty when the length cannot be had; the line below then shows 0 bytes.
    std::optional<int64_t> size = DosFileLength(config.mailPath);
    const std::string head = "Mail file " + config.mailPath + ": ";
    if (!DosIsWritable(config.mailPath)) {
      Problem(tally, head + "not writable: a run ends with status 231");
    } else {
      Line(head + std::to_string(size.value_or(0)) + " bytes not yet taken by the host");
    }
  } else {
    Line("Mail file " + config.mailPath + ": none waiting (created by the next message)");
  }
  if (config.mailLimit > 0) {
    // The limit is held in bytes: 1000 in the configuration is stored as 1024000 and shown as 1000
    // again.
    Line("Mail threshold: " + std::to_string(config.mailLimit / 1024) +
         " KB; MAIL.000 ... reach the host only through kovran KOVRANCLOCK");
    if (LastDosSeparator(config.mailPath) == std::string::npos)
      Problem(tally, "Mail file " + config.mailPath +
                         ": a threshold needs a directory in its path: a run ends with "
                         "status 231");
  } else {
    Line("Mail threshold: none, all mail goes to " + config.mailPath);
  }
}

void CheckImportLock(CheckTally& tally, const ServerConfig& config) {
  const std::string lock = LockPathFor(config.mailPath);
  const std::string head = "Import lock " + lock + ": ";
  if (!DosExists(lock)) {
    Line(head + "none");
    return;
  }
  // The holder may remove the lock after the test above, so a missing time is reported as an
  // unknown age and does not stop the check.
  std::optional<time_t> mtime = DosModTime(lock);
  const std::string age =
      mtime ? AgeText(std::time(nullptr) - *mtime) + " old" : "age unknown";
  long owner = ReadLockOwner(lock);
  const std::string whose =
      owner > 0 ? "process " + std::to_string(owner) : "no process id in it";
  // A stale lock is no problem, since the next run clears it. A live one counts as a problem,
  // though it may be gone before the wait is over.
  if (LockIsStale(lock)) {
    Line(head + whose + ", " + age + ", stale: the next run removes it");
    return;
  }
  Problem(tally, head + whose + ", " + age + ", live: a run waits " +
                     std::to_string(MailLockWaitSeconds()) +
                     " s for it, then ends with status 231");
}

// A level other than 0, 1 and 2 falls out of the switch and takes the right of unlisted users:
// level 5 with the default on reads "unknown level: may download, as users not listed".
std::string LevelText(int level, bool defaultDownload) {
  switch (level) {
    case 0:
      return "may not download";
    case 1:
      return "may download";
    case 2:
      return "sysop: may download and redirect";
  }
  return std::string("unknown level: ") + (defaultDownload ? "may" : "may not") +
         " download, as users not listed";
}

void CheckUsers(const ServerConfig& config) {
  Line(std::string("Users not listed: ") +
       (config.defaultDownload != 0 ? "may download" : "may not download"));
  std::vector<ConfigUser> users;
  if (ReadUsers(&users) != UsersRead::kOk) {
    Line("Users: KOVRAN.CFG cannot be read again: every request ends with status 30");
    return;
  }
  for (size_t i = 0; i < users.size(); ++i) {
    std::string text = "User " + users[i].call + ": level " +
                       std::to_string(users[i].level) + ", " +
                       LevelText(users[i].level, config.defaultDownload != 0);
    // The first line of a call is the one that counts, so each entry is compared with those before
    // it. With TWICE 5 and then TWICE 2, the second line gets the note.
    for (size_t j = 0; j < i; ++j) {
      if (DosNameEqual(users[j].call, users[i].call)) {
        text += " (listed before: this line does not count)";
        break;
      }
    }
    Line(text);
  }
}

}  // namespace

// Reads the configuration first and returns 30 when that fails, as the later checks need its
// paths. They print as they go and add to one tally, so a problem found early does not hide later
// ones; the status is settled at the end.
int CheckStation() {
  ServerConfig config;
  if (!ReadConfigToLook(&config)) return 30;
  CheckTally tally;
  // A star anywhere in the call means that nobody gets the reports, so SYS*OP also shows as
  // nobody.
  Line("KOVRAN.CFG: read; BBS call " + config.bbsCall + ", reports to " +
       (config.reportTo.find('*') != std::string::npos ? "nobody" : config.reportTo));
  for (size_t i = 0; i < config.searchDirs.size(); ++i) {
    const std::string& dir = config.searchDirs[i];
    const std::string head =
        "Download directory " + std::to_string(i + 1) + " " + dir + ": ";
    if (DosIsDirectory(dir)) {
      Line(head + "exists");
    } else {
      Line(head + "missing");
      Warning(tally, "requests find nothing in " + dir);
    }
  }
  CheckRunDirectory(tally, "Working directory", config.workDir);
  CheckRunDirectory(tally, "Converted directory", config.convertedDir);
  // Identities are compared and not names, since a relative and an absolute path can lead to the
  // same directory.
  const std::optional<DosFileId> work =
      DosIdentity(OrCurrentDir(WithoutSeparator(config.workDir)));
  if (work && work == DosIdentity(".")) {
    Warning(tally, "the working directory is the current directory, beside KOVRAN.CFG");
  }
  // An empty |work| must be ruled out first: two empty optionals compare equal, so a missing
  // working directory and a missing mail directory would pass as the same one.
  if (work && work == DosIdentity(OrCurrentDir(MailDirOf(config.mailPath)))) {
    Warning(tally, "the working directory is the mail directory, where the host imports");
  }
  CheckMailFiles(tally, config);
  CheckImportLock(tally, config);
  if (std::optional<std::string> eol = UnknownMailLineEnd()) {
    Warning(tally, "KOVRAN_EOL=" + *eol + " unknown, CR LF used");
  } else {
    Line(std::string("Line ends of the mail files: ") +
         (MailLineEnd() == "\n" ? "LF (KOVRAN_EOL)" : "CR LF"));
  }
  CheckUsers(config);
  if (tally.problems > 0) {
    std::printf("kovran --check: %d problem%s: a run would fail (status 1)\n",
                tally.problems, tally.problems == 1 ? "" : "s");
    return 1;
  }
  std::printf("kovran --check: no problem found, %d warning%s (status 0)\n",
              tally.warnings, tally.warnings == 1 ? "" : "s");
  return 0;
}

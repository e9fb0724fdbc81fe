// kovran --check: what a run would meet, told before the host starts one.
#include "server/station_check.h"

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
#include "server/exit_status.h"
#include "server/server_config.h"
#include "server/station_layout.h"
#include "server/sysop_view.h"

namespace {

// Counts what would end a run with status 30 or 231, or lose answers or
// files (problems), and what merely looks wrong (warnings).
struct CheckTally {
  // A count above zero makes CheckStation return status 1; the warnings are only counted and
  // printed, and leave the status at 0.
  int problems = 0;
  int warnings = 0;
};

// The text goes through "%s" and not as the format itself, since a path or a user line in it may
// hold a percent sign.
void Line(const std::string& text) { std::printf("%s\n", text.c_str()); }

// Callers word the consequence themselves, mostly with the status a run would end with; no prefix
// is added, unlike for a warning.
void Problem(CheckTally& tally, const std::string& text) {
  ++tally.problems;
  Line(text);
}

void Warning(CheckTally& tally, const std::string& text) {
  ++tally.warnings;
  Line("Warning: " + text);
}

// The working or the converted directory: a run creates its last level.
void CheckRunDirectory(CheckTally& tally, const char* what, const std::string& dir) {
  // Every outcome below starts with this head, so that the sysop finds one report line per
  // directory whatever its state.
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
  // The separator has to go before the parent is sought: "/srv/work/" becomes "/srv/work", whose
  // parent is "/srv/". With the separator left on, MailDirOf would give the directory itself. A
  // plain "work/" has the parent "", which becomes ".".
  const std::string path = WithoutSeparator(dir);
  const std::string parent = OrCurrentDir(MailDirOf(path));
  // Three things must hold for a run to create the directory: nothing else bears its name, such as
  // a file, and the parent is both there and writable. A missing parent is a problem, as only the
  // last level is created.
  if (!DosExists(path) && DosIsDirectory(parent) && DosIsWritable(parent)) {
    Line(head + "missing, created on the first run");
    return;
  }
  Problem(tally, head + "missing and cannot be created (" +
                     (DosExists(path) ? "not a directory"
                                      : "its parent is missing or not writable") +
                     "): a run ends with status 30");
}

// For the report text only; calls that open or test a directory take OrCurrentDir, which gives "."
// instead.
std::string DirName(const std::string& dir) {
  return dir.empty() ? "the current directory" : dir;
}

// The working directory against the download and mail directories: files
// there are deleted by DELETIME and offered to users.
void CheckWorkDirPlace(CheckTally& tally, const ServerConfig& config) {
  const std::string head = "Working directory " + config.workDir + ": ";
  // Kept for the kHolds case below, where the same fact would otherwise bring a second warning for
  // each directory under the current one.
  const bool current = IsCurrentDirectory(config.workDir);
  if (current) {
    Warning(tally, "the working directory is the current directory, beside KOVRAN.CFG");
  }
  for (const WorkDirClash& clash : WorkDirClashes(config)) {
    // downloadIndex counts from 0 and the report from 1, as CheckStation does in its own list:
    // index 0 is shown as "download directory 1". For the mail directory, an empty name is shown
    // as "./".
    const std::string other =
        clash.option == 2
            ? "download directory " + std::to_string(clash.downloadIndex + 1) + " " +
                  clash.dir
            : "the mail directory " + (clash.dir.empty() ? "./" : clash.dir);
    // Being the same directory or lying inside another is a problem, because files would be
    // deleted or exposed; merely holding another is a warning.
    switch (clash.place) {
      case WorkDirPlace::kSame:
        Problem(tally, head + "the same directory as " + other +
                           ": kovran DELETIME would " +
                           (clash.option == 2 ? "delete the files offered there"
                                              : "delete the host's mail files") +
                           "; give option 4 a directory of its own");
        break;
      case WorkDirPlace::kInside:
        Problem(tally, head + "lies inside " + other +
                           (clash.option == 2 ? ": users could request the station's "
                                                "working files"
                                              : ", which the host keeps") +
                           "; give option 4 a directory outside it");
        break;
      case WorkDirPlace::kHolds:
        // Beside KOVRAN.CFG it holds them all; that is said above.
        if (!current) {
          Warning(tally, "the working directory " + config.workDir + " holds " + other +
                             ": keep them apart");
        }
        break;
    }
  }
}

// A symbolic link (or a directory) where kovran appends or locks: it is
// never written through.
bool NotPlainFile(const std::string& path) {
  return DosEntryOf(path) == DosEntry::kOther;
}

constexpr const char* kNotPlain = "not a plain file (a symbolic link is never followed)";

void CheckErrorsBig(CheckTally& tally, const ServerConfig& config) {
  // ERRORS.BIG lies in the working directory. Only the wrong kind of entry is reported, so nothing
  // is printed when this test does not hold.
  const std::string path = ErrorsBigPath(config.workDir);
  if (NotPlainFile(path)) {
    Problem(tally, "Withheld reports " + path + ": " + kNotPlain +
                       ": put the file it points to in its place");
  }
}

constexpr const char* kWriteOption3 =
    "write option 3 exactly as the host names its import file";

std::string NameOf(const std::string& path) {
  // Cuts off as many characters as the directory part has: "mail/MAIL.IN" loses the five of
  // "mail/" and gives "MAIL.IN". Without a separator the directory part is empty and the whole
  // path is the name.
  return path.substr(MailDirOf(path).size());
}

// The import file or its lock in two spellings, or in one that is not
// option 3's: the host and kovran do not meet in one file.
void CheckSpellings(CheckTally& tally, const std::string& head, const MailSpellings& file,
                    const std::string& twinHarm, const std::string& otherHarm) {
  // The two cases exclude each other: twins need two or more entries on disk, and OtherSpelling
  // gives "" unless there is exactly one. No entry, or one spelt as configured, prints nothing.
  if (file.twins()) {
    Problem(tally, head + SpellingsText(file) + " differ only in case: " + twinHarm +
                       "; " + kWriteOption3);
  } else if (std::string other = OtherSpelling(file); !other.empty()) {
    Problem(tally,
            head + "on disk as " + other + ": " + otherHarm + "; " + kWriteOption3);
  }
}

void CheckMailFiles(CheckTally& tally, const ServerConfig& config,
                    const MailSpellings& spellings) {
  // The name as written may be empty for the current directory, so the tests below go through
  // OrCurrentDir and the report through DirName.
  const std::string mailDir = MailDirOf(config.mailPath);
  const std::string dirName = DirName(mailDir);
  if (!DosIsDirectory(OrCurrentDir(mailDir))) {
    Problem(tally, "Mail directory " + dirName +
                       ": missing; kovran never creates it: a run ends with status 231");
  } else if (!DosIsWritable(OrCurrentDir(mailDir))) {
    Problem(tally,
            "Mail directory " + dirName + ": not writable: a run ends with status 231");
  } else {
    Line("Mail directory " + dirName + ": exists, writable");
  }
  const std::string head = "Mail file " + config.mailPath + ": ";
  // This test comes before the one for existence, so that a link is reported as a link and not
  // measured or called writable through its target.
  if (NotPlainFile(config.mailPath)) {
    Problem(tally, head + kNotPlain +
                       ": a run ends with status 231; write option 3 as the path of the "
                       "host's import file itself and remove the link");
  } else if (DosExists(config.mailPath)) {
    // The length may be missing even though the file was just found, for instance when the host
    // takes it in between; it is then shown as 0 bytes.
    std::optional<int64_t> size = DosFileLength(config.mailPath);
    if (!DosIsWritable(config.mailPath)) {
      Problem(tally, head + "not writable: a run ends with status 231");
    } else {
      Line(head + std::to_string(size.value_or(0)) + " bytes not yet taken by the host");
    }
  } else {
    Line(head + "none waiting (created by the next message)");
  }
  // Called whichever branch was taken above: a file in another spelling can lie there while the
  // configured name is reported as not waiting.
  CheckSpellings(tally, head, spellings, "the host may never read what kovran appends",
                 "once the host has taken it, kovran creates " + config.mailPath +
                     ", which the host never reads");
  // The limit is kept in bytes and shown in whole KB, rounded down: 65536 gives 64. Zero or less
  // means no threshold.
  if (config.mailLimit > 0) {
    Line("Mail threshold: " + std::to_string(config.mailLimit / 1024) +
         " KB; MAIL.000 ... reach the host only through kovran KOVRANCLOCK");
    // Asks for a separator in the path as written, so a bare "MAIL.IN" is a problem here even
    // though the current directory exists and is writable.
    if (LastDosSeparator(config.mailPath) == std::string::npos)
      Problem(tally, "Mail file " + config.mailPath +
                         ": a threshold needs a directory in its path: a run ends with "
                         "status 231");
  } else {
    Line("Mail threshold: none, all mail goes to " + config.mailPath);
  }
}

void CheckImportLock(CheckTally& tally, const ServerConfig& config,
                     const MailSpellings& spellings) {
  const std::string lock = LockPathFor(config.mailPath);
  const std::string head = "Import lock " + lock + ": ";
  const std::string unseen = "the host may not see kovran's lock";
  // Comes before the early returns below, because a lock in another spelling may be there while
  // the configured name is not found.
  CheckSpellings(tally, head, spellings, unseen, unseen);
  if (NotPlainFile(lock)) {
    Problem(tally,
            head + kNotPlain +
                ": a run ends with status 231; remove it, the lock is a plain file "
                "that kovran and the host create and remove");
    return;
  }
  if (!DosExists(lock)) {
    Line(head + "none");
    return;
  }
  // Without a holder the lock is still judged: "unreadable" only replaces the name and age in the
  // text, and staleness is decided separately from the path.
  std::optional<LockHolder> holder = ReadLockHolder(lock);
  const std::string whose = holder ? LockHolderText(*holder) : "unreadable";
  // A stale lock is not counted, since it does not stop the next run.
  if (LockIsStale(lock)) {
    Line(head + whose + ", stale: the next run removes it");
    return;
  }
  // A live lock counts as a problem, although its holder may remove it within the wait; the
  // seconds shown are the ones a run would really wait.
  Problem(tally, head + whose + ", live: a run waits " +
                     std::to_string(MailLockWaitSeconds()) +
                     " s for it, then ends with status 231");
}

// A level outside 0 to 2 falls back to the rule for users not listed: level 7 reads "unknown
// level: may download, as users not listed" when the default allows downloads, and "may not"
// otherwise.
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

// A line of KOVRAN.CFG as a warning shows it: its control bytes as "?", a
// long one cut.
std::string ShownLine(const std::string& text) {
  constexpr size_t kShown = 40;
  // Control bytes are replaced before the cut, so the limit applies to what is shown. A text of 41
  // characters becomes its first 40 and "...", and one of 40 stays whole.
  std::string shown = WithoutControlBytes(text);
  if (shown.size() > kShown) shown = shown.substr(0, kShown) + "...";
  return "\"" + shown + "\"";
}

// These lines are never matched to a call, so the text itself is shown to let the sysop find them
// in KOVRAN.CFG.
void WarnOfPassedOver(CheckTally& tally, const std::vector<PassedOverLine>& lines) {
  for (const PassedOverLine& line : lines) {
    const std::string head = "user line " + ShownLine(line.text) + ": ";
    switch (line.why) {
      case PassedOverLine::Why::kNoCallAndLevel:
        Warning(tally, head + "not a call and a level, it gives no rights");
        break;
      case PassedOverLine::Why::kTooLong:
        Warning(tally, head + "longer than 1,023 characters, it gives no rights");
        break;
      case PassedOverLine::Why::kNoLineEnd:
        Warning(tally, head +
                           "the last line of KOVRAN.CFG has no line end, it is not "
                           "read; end the file with a line end");
        break;
    }
  }
}

void CheckUsers(CheckTally& tally, const ServerConfig& config) {
  Line(std::string("Users not listed: ") +
       (config.defaultDownload != 0 ? "may download" : "may not download"));
  // The users are not part of ServerConfig; they are read here from KOVRAN.CFG, which
  // CheckStation's first read has already closed. This second read can therefore fail on its own.
  std::vector<ConfigUser> users;
  std::vector<PassedOverLine> passedOver;
  if (ReadUsers(&users, &passedOver) != UsersRead::kOk) {
    Line("Users: KOVRAN.CFG cannot be read again: every request ends with status 30");
    return;
  }
  for (size_t i = 0; i < users.size(); ++i) {
    std::string text = "User " + users[i].call + ": level " +
                       std::to_string(users[i].level) + ", " +
                       LevelText(users[i].level, config.defaultDownload != 0);
    // Looks only at the entries before this one, as the first line for a call is the one that
    // counts. With the same call at positions 0 and 2, only position 2 gets the note. The names
    // are compared without regard to case.
    for (size_t j = 0; j < i; ++j) {
      if (DosNameEqual(users[j].call, users[i].call)) {
        text += " (listed before: this line does not count)";
        break;
      }
    }
    Line(text);
  }
  WarnOfPassedOver(tally, passedOver);
}

}  // namespace

// The order of the calls is the order of the report. Each check adds to the one tally and none
// stops the others, so a single call shows every problem it can find; only an unreadable
// KOVRAN.CFG ends it early.
int CheckStation() {
  ServerConfig config;
  // Nothing is printed here, as reading the configuration has given its own message.
  if (!ReadConfigToLook(&config)) return kSetUpFailedStatus;
  CheckTally tally;
  // An asterisk anywhere in the report address means that reports go to nobody, so the raw value
  // is not shown.
  Line("KOVRAN.CFG: read; BBS call " + config.bbsCall + ", reports to " +
       (config.reportTo.find('*') != std::string::npos ? "nobody" : config.reportTo));
  // The call of the installed example, left unedited: answers would name a
  // BBS that does not exist.
  if (config.bbsCall == "MYBBS") {
    Warning(tally,
            "the BBS call MYBBS is the example's placeholder: write this BBS's call in "
            "option 1");
  }
  // A missing download directory is only a warning: a run goes on and its requests simply find
  // nothing there.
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
  CheckWorkDirPlace(tally, config);
  CheckErrorsBig(tally, config);
  // Holds two entries in fixed order, the import file and then its lock, even when the directory
  // cannot be searched; the indexes 0 and 1 below rely on that.
  const std::vector<MailSpellings> spellings = MailSpellingsOf(config.mailPath);
  CheckMailFiles(tally, config, spellings[0]);
  CheckImportLock(tally, config, spellings[1]);
  Line("Host: must import " + NameOf(config.mailPath) + " and honour the lock " +
       NameOf(LockPathFor(config.mailPath)) + " in " +
       DirName(MailDirOf(config.mailPath)) + ", spelt exactly so");
  // A value is returned only for a setting that is not understood, and the mail files then get CR
  // LF.
  if (std::optional<std::string> eol = UnknownMailLineEnd()) {
    Warning(tally, "KOVRAN_EOL=" + *eol + " unknown, CR LF used");
  } else {
    Line(std::string("Line ends of the mail files: ") +
         (MailLineEnd() == "\n" ? "LF (KOVRAN_EOL)" : "CR LF"));
  }
  CheckUsers(tally, config);
  // With a problem the warnings are not counted in the last line, though they were printed above.
  // The plural follows the number: "1 problem", "2 problems", "0 warnings".
  if (tally.problems > 0) {
    std::printf("kovran --check: %d problem%s: a run would fail (status 1)\n",
                tally.problems, tally.problems == 1 ? "" : "s");
    return kCheckProblemStatus;
  }
  std::printf("kovran --check: no problem found, %d warning%s (status 0)\n",
              tally.warnings, tally.warnings == 1 ? "" : "s");
  return kNormalEndStatus;
}

// The mail files of the host: the import file (MAIL.IN, option 3 of the
// configuration) and the queue of numbered files MAIL.000 ... MAIL.200 in its
// directory that answers roll over to once the current file has reached the
// size threshold. One lock file beside the import file (MAIL.IN ->
// MAIL.LCK) guards them all; the host reads no mail file while it exists.
// The lock is taken as written, and the mail directory read once under it;
// when that read shows the lock in another spelling too (the host's
// mail.lck), ours is let go at once and the lock is taken as the host
// spells it for the rest of the run (LockSpeltByHost).
//
//   MailFiles mail(config.mailPath, config.mailLimit);
//   if (!mail.Select()) ...                      // the run ends with 231
//   mail.CheckRollover(); mail.Append(message);  // the codec's answers
//   mail.AppendToImport(reply);                  // replies and reports
#ifndef COMMON_MAIL_FILES_H_
#define COMMON_MAIL_FILES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/mail_append.h"
#include "common/mail_sink.h"

class DosFile;
class DosNamesLook;

class MailFiles final : public MailSink {
 public:
  // |importPath| as configured; |limit| the threshold in bytes, 0 for none
  // (every message then goes to the import file).
  MailFiles(std::string importPath, int32_t limit);
  ~MailFiles() override;  // drops a lock still held
  MailFiles(const MailFiles&) = delete;
  MailFiles& operator=(const MailFiles&) = delete;

  // Starts a run: clears a lock left by a killed run. The current file is
  // chosen under the lock, before the first message goes into it: the
  // highest numbered file that exists, else the import file, brought up to
  // date with a roll-over check. False when the numbered files cannot be
  // formed (a threshold and an import path without a directory).
  bool Select();

  // With the lock held, the roll-over check is made at once (false when the
  // current file cannot be measured or named); without it, it is made under
  // the lock by the next Append, so that the host cannot take the import
  // file away between the look and the append.
  bool CheckRollover() override;
  // Appends to the current file: one whole-message write, cut back when it
  // fails. kOpenFailed also when the current file cannot be chosen or
  // measured.
  AppendResult Append(std::string_view message) override;
  // The form of the mail files (InMailForm, MailLineEnd).
  std::string MailForm(std::string_view text) const override;
  std::string_view LineEnd() const override;
  AppendResult AppendInMailForm(std::string_view message) override;
  bool HoldLock() override;
  void ReleaseLock() override;

  // Appends to the import file itself, whatever its size: error replies and
  // reports to the sysop.
  AppendResult AppendToImport(std::string_view message);

  // |seen| is called once per run, the first time the lock is held, for
  // the import file and then for its lock when the mail directory holds it
  // in two or more spellings (our own lock among them): with those
  // spellings (DosNamesLook::CaseTwins), as the one read of the directory
  // taken under the lock sees them, while no other program changes them. A
  // run that never takes the lock reads the directory not at all.
  using CaseTwinsSeen = std::function<void(const std::vector<std::string>& spellings)>;
  void WhenCaseTwins(CaseTwinsSeen seen) { twinsSeen_ = std::move(seen); }

  // Closes the file kept open while the lock is held (the lock stays).
  // False when the close failed: what was written may not have reached the
  // disk.
  bool CloseOpenFile();

  // Once the host has taken the import file away, the lowest numbered mail
  // file beside it takes its name, under the lock of the mail files.
  // kNothingToDo when the import file exists or no numbered file does;
  // kFailed when the lock cannot be had or the rename fails. Only a plain
  // file moves: entries of numbered names that are not (links,
  // directories) are passed over and listed in notPlain().
  enum class PromoteResult { kNothingToDo, kPromoted, kFailed };
  PromoteResult PromoteLowest();
  // The numbered names below the file moved (or all of them, when none was)
  // that PromoteLowest passed over as not plain files.
  const std::vector<std::string>& notPlain() const { return notPlain_; }
  // The path of the file PromoteLowest moved, or tried to; empty when it
  // came to none.
  const std::string& promoted() const { return promoted_; }

  // The live lock that an append or a move last waited for in vain, whose
  // it was and how old; nullopt when the lock was always had.
  const std::optional<LockHolder>& lockWaitedFor() const { return waitedFor_; }

  const std::string& current() const { return current_; }
  const std::string& importPath() const { return import_; }
  const std::string& lockPath() const { return lock_; }

 private:
  // Just after the lock was taken: the look at the mail files taken, and
  // names in two spellings told the first time. True when it shows the lock
  // in a spelling other than ours (a host's lock) while the lock is still
  // taken as written.
  bool LookUnderLock();
  // Under the lock: the current file chosen (the first time) and the
  // roll-over check that CheckRollover asked for made. False when a file
  // cannot be measured or named.
  bool BringUpToDate();
  bool Choose();
  bool Roll();  // one roll-over check of the current file
  // A message's lines as the writer has them (ending in "\n", put in the
  // mail form on the way), or already in the mail form.
  enum class Form : uint8_t { kLines, kMailForm };
  AppendResult AppendCurrent(std::string_view message, Form form);
  AppendResult AppendTo(const std::string& path, std::string_view message,
                        Form form = Form::kLines);
  // While the lock is held the file last appended to stays open with its
  // length known, so that the messages of one answer cost one open.
  AppendResult AppendOpen(const std::string& path, std::string_view message, Form form);

  // The directory of the import file, with its separator; empty when the
  // path has none (the numbered files then lie in the current directory).
  std::string Directory() const;
  // One read of the mail directory for the import file, its lock and every
  // numbered name (common/names_look.h).
  std::unique_ptr<DosNamesLook> LookAtMailFiles() const;
  // The lowest numbered plain mail file as |look| finds it; empty when there
  // is none, nullopt when whether one exists cannot be told (a failing
  // disk), so that a later file never goes before it. Fills notPlain_.
  std::optional<std::string> LowestNumbered(const DosNamesLook& look);

  std::string import_;
  std::string lock_;
  // MailLineEnd(), read once: the environment does not change during a run.
  std::string_view lineEnd_;
  std::string current_;
  int32_t limit_;
  bool held_ = false;
  bool chosen_ = false;       // the current file was chosen under the lock
  bool rollPending_ = false;  // a roll-over check waits for the lock
  std::unique_ptr<DosFile> open_;
  // The look at the mail files taken when the current file was chosen,
  // kept while the lock is held.
  std::unique_ptr<DosNamesLook> look_;
  std::string openPath_;
  int64_t openLength_ = 0;
  bool repairFailed_ = false;  // the lock left by a dead run could not be cleared
  std::vector<std::string> notPlain_;
  std::string promoted_;
  std::optional<LockHolder> waitedFor_;
  CaseTwinsSeen twinsSeen_;
  bool twinsTold_ = false;  // names in two spellings were looked for
  // The host spells the lock otherwise (LockSpeltByHost): it is looked up
  // without regard to case for the rest of the run.
  bool spellingCaseBlind_ = false;
};

#endif  // COMMON_MAIL_FILES_H_

#include "desk/process.h"

#include <cstdio>

#include "common/dos_file.h"
#include "common/run_lock.h"
#include "common/station_names.h"
#include "common/text_line.h"
#include "desk/mail_out.h"

namespace {

constexpr const char* kNothingMailed = ": nothing was mailed, ERRORS.BIG is kept.";

enum class Copy { kOk, kChanged, kReadError };

// The report of |entry| as it stands in ERRORS.BIG from its header line to
// its end line (or the end of the file), after a "#" line. kChanged when
// the header line is no longer at its offset.
Copy ReadReport(DosFile& errors, const ReportEntry& entry, std::string& message) {
  message = "#\n";
  if (!errors.Seek(entry.offset, SEEK_SET)) return Copy::kReadError;
  std::string piece;
  for (bool first = true;; first = false) {
    PieceEnd end = ReadTextPiece(errors, kReportPiece, piece);
    if (end == PieceEnd::kError) return Copy::kReadError;
    if (end == PieceEnd::kNone) break;
    if (first) {
      std::string text(UpToNul(piece));
      char to[7], route[7];
      if (std::sscanf(text.c_str(), " SP %6[a-zA-Z0-9] @ %6[a-zA-Z0-9]", to, route) !=
              2 ||
          entry.to != to || entry.route != route) {
        return Copy::kChanged;
      }
    }
    message += piece;
    if (IsReportEnd(piece)) break;
  }
  return Copy::kOk;
}

// Copies what follows |from| in ERRORS.BIG into |tailPath|; when nothing
// follows (|late| false), |tailPath| is only created empty.
bool WriteTail(const std::string& errorPath, int64_t from, bool late,
               const std::string& tailPath) {
  std::unique_ptr<DosFile> in;
  if (late) {
    in = DosFile::Open(errorPath, OpenMode::kRead, FileKind::kBinary);
    if (!in || !in->Seek(from, SEEK_SET)) return false;
  }
  auto out = DosFile::Open(tailPath, OpenMode::kWrite, FileKind::kBinary, Links::kRefuse);
  if (!out) return false;
  char buf[kStreamBuffer];
  bool ok = true;
  size_t n;
  while (in && ok && (n = in->Read(buf, sizeof buf)) > 0) ok = out->Write(buf, n);
  ok = !(in && in->Error()) && ok;
  ok = out->Close() && ok;
  if (!ok) DosDelete(tailPath);
  return ok;
}

// The text for a failure after the mail file was touched: the file is cut
// back first and the copy of the new reports |tailPath| removed. When the
// cut fails, the copy stays as the marker of the batch and the lock with it
// (MailBatch::CutBack), so that the next run cuts the file back.
std::string Undo(MailBatch& batch, const std::string& tailPath, const std::string& what) {
  if (!batch.CutBack()) {
    return what +
           ", and the mail file could not be cut back: check it for reports "
           "mailed twice; ERRORS.BIG is kept.";
  }
  if (!tailPath.empty()) DosDelete(tailPath);
  return what + kNothingMailed;
}

}  // namespace

std::string ProcessReports(Desk& desk, const ProcessInput& input, int32_t* mailed) {
  int32_t appended = 0;
  if (mailed) *mailed = 0;
  Console& con = desk.con;
  con.Put("Y. Processing....");
  const int c = con.WhereX();
  con.Show();

  // No run of kovran may append to ERRORS.BIG or the mail file meanwhile.
  std::unique_ptr<DosFile> runLock = OpenLockedConfig();
  if (!runLock) return "Cannot open KOVRAN.CFG\n";

  MailBatch batch;
  if (!batch.Begin(input.config.mailPath)) return "Cannot open MAIL.IN bbs file.";
  auto errors = DosFile::Open(input.errorPath, OpenMode::kRead, FileKind::kText);
  if (!errors) {
    batch.CutBack();
    return "Cannot open file ERRORS.BIG";
  }
  std::optional<int64_t> length = errors->Length();
  if (!length) return Undo(batch, "", "Cannot read ERRORS.BIG");
  if (*length < input.indexedLength) {
    return Undo(batch, "", "ERRORS.BIG has changed since it was indexed");
  }

  // What ERRORS.BIG is to hold afterwards is written first: the reports
  // that kovran appended after the index was built (often none). That copy
  // is the marker of the batch: while it exists, a run that finds the lock
  // of the mail files left by a killed desk cuts the mail file back; the
  // rename that puts it in the place of ERRORS.BIG makes the batch stand.
  const bool late = *length > input.indexedLength;
  const std::string keepFailed =
      late ? "Cannot keep the new reports of ERRORS.BIG" : "Cannot delete ERRORS.BIG";
  const std::string tailPath = ErrorsNewPath(input.config.workDir);
  if (!WriteTail(input.errorPath, input.indexedLength, late, tailPath))
    return Undo(batch, "", keepFailed);
  if (!batch.StandsOnlyWithout(tailPath))
    return Undo(batch, tailPath, "Cannot write to the mail file");

  if (!desk.index.Seek(0)) return Undo(batch, tailPath, "Cannot read the index file");
  std::string message;
  for (int32_t i = 1; i <= desk.N; ++i) {
    if (!desk.index.ReadNext(desk.entry))
      return Undo(batch, tailPath, "Cannot read the index file");
    if (desk.entry.ask == 0) continue;
    con.GotoXY(c, con.WhereY());
    con.Put(std::to_string(i));
    con.Show();
    switch (ReadReport(*errors, desk.entry, message)) {
      case Copy::kOk:
        break;
      case Copy::kChanged:
        return Undo(batch, tailPath, "ERRORS.BIG has changed since it was indexed");
      case Copy::kReadError:
        return Undo(batch, tailPath, "Cannot read ERRORS.BIG");
    }
    if (!batch.Append(message))
      return Undo(batch, tailPath, "Cannot write to the mail file");
    ++appended;
  }
  if (!batch.Finish()) return Undo(batch, tailPath, "Cannot write to the mail file");
  errors->Close();

  if (!DosRename(tailPath, input.errorPath)) return Undo(batch, tailPath, keepFailed);
  if (mailed) *mailed = appended;
  if (late) return "Done\nReports that came in while the desk ran are kept in ERRORS.BIG.";
  // Emptied of its reports; one that cannot be deleted holds nothing.
  DosDelete(input.errorPath);
  return "Done";
}

#include "codec/correction_apply.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "codec/code_format.h"
#include "codec/error_report.h"
#include "codec/finishing.h"
#include "codec/metafile.h"
#include "codec/name_listing.h"
#include "codec/progress.h"
#include "codec/rebuild.h"
#include "codec/tables.h"
#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "common/text_reader.h"

namespace {

constexpr int kReadLimit = 80;

class Corrector {
 public:
  explicit Corrector(const CodecContext& ctx) : ctx_(ctx) {}
  ResultCode Run(const std::string& path);

 private:
  enum Status { kOk, kFailed };

  void SetReport(std::string text) {
    if (ctx_.reportText) *ctx_.reportText = std::move(text);
  }
  // "Processing '<file>'. Missing lines left: <count>      \r", built by
  // hand: it is shown once for every line restored.
  // The row stays built and only its number and tail are replaced: one
  // write each.
  void Progress(const std::string& file) {
    if (file != progressFile_) {
      progressFile_ = file;
      progressRow_ = "Processing '" + file + "'. Missing lines left: ";
      progressHead_ = progressRow_.size();
    }
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits,
                                   static_cast<long>(index_.missingCount));
    progressRow_.resize(progressHead_);
    progressRow_.append(digits, end);
    progressRow_.append("      \r");
    PutConsole(progressRow_);
    FlushProgress();
  }
  // Closes the metafile after a failure; the lines written stay, the old
  // index with them.
  ResultCode Abandon(ResultCode result) {
    if (meta_) meta_->Close();
    meta_.reset();
    return result;
  }
  ResultCode MetaFailure(Result code) {
    PrintResult(code);
    SetReport("Metafile: " + metaPath_ + "\n\n" + ResultText(code) + "\n");
    return Abandon(Unmailed(code));
  }
  ResultCode OtherFile(Result code) {
    PrintResult(code);
    SetReport("Correction file: " + stem_ + "." + ext_ + "    Metafile: " + metaPath_ +
              "\n\n" + ResultText(code));
    return Abandon(Unmailed(code));
  }
  ResultCode OpenMetafile(const std::string& name);
  ResultCode ApplyFile(const std::string& file, bool first);
  Status ApplyLines(const std::string& file, TextReader& lines);
  Status UsePair(int part, int number, char* line, int len, const std::string& file);
  ResultCode Finish();
  // What the correction came to, for the log.
  void NoteDone();
  ResultCode WriteIndexAndClose();
  ResultCode FinishPartial();
  ResultCode CutToLength();

  const CodecContext& ctx_;
  MetaIndex index_;
  MetaIndex before_;  // the index as it was read
  std::unique_ptr<DosFile> meta_;
  std::string metaPath_;
  std::string finishedPath_;
  // The metafile is the finished one (metaPath_ is finishedPath_), left by a
  // run cut short; |cut_|: its index is cut off already.
  bool finished_ = false;
  bool cut_ = false;
  std::string dir_;
  std::string stem_;
  std::string ext_;
  int linesPerPart_ = 0;
  // Values of the "7PLUS correction:" lines; the last one read counts.
  // Read 64 bits wide on every machine.
  long long size_ = 0;
  unsigned long long stamp_ = 0;
  int64_t writtenTo_ = -1;  // where the last metafile write ended
  std::string progressFile_;
  std::string progressRow_;
  size_t progressHead_ = 0;  // the length of the row before its number
};

ResultCode Corrector::Run(const std::string& path) {
  DosPathParts parts = SplitDosPath(path);
  dir_ = parts.drive + parts.dir;
  stem_ = CleanNamePart(parts.name).substr(0, 8);
  ext_ = CleanNamePart(parts.ext).substr(0, 3);
  std::fputs("\nCorrecting....", stdout);
  if (ResultCode r = ApplyFile(path, true); r != kNoErrors) return Abandon(r);
  // Continuations are looked for only beside a .cor file: one that arrives
  // on its own is applied alone.
  if (DosNameEqual(ext_, kCorrectionExt)) {
    // One listing finds the continuations in whatever case they were staged.
    const NameListing listing(dir_, CorrectionFilesPattern(stem_));
    for (int n = 1; n <= kMaxContinuations && index_.missingCount != 0; ++n) {
      const std::string name = ContinuationFileName(stem_, n);
      if (!listing.Has(name)) break;
      if (ResultCode r = ApplyFile(listing.Path(name), false); r != kNoErrors)
        return Abandon(r);
    }
  }
  std::fputs("\n", stdout);
  return Finish();
}

ResultCode Corrector::ApplyFile(const std::string& file, bool first) {
  // One open serves the check of the seal and the reading of the pairs; a
  // file that fits the buffer is read from the disk once. It is opened for
  // update, as the check of a seal always opens its file.
  auto in = DosFile::Open(file, OpenMode::kUpdate, FileKind::kBinary);
  if (!in) return Failed(kFileNotFound);
  in->SetBuffer(kCorrectionBuffer);
  TextReader lines(*in);
  if (int r = VerifyCrc(lines, "7PLUS corr", " P00:\n"); r != 0) {
    in->Close();
    if (r == kNoCrc) {
      SetReport("File: " + file + "\nFrom: " + ctx_.replyCall + " @ " + ctx_.replyBbs +
                "\n\n" + ResultText(kNoCrc) + "\n");
    }
    return static_cast<ResultCode>(r);
  }
  if (!in->Rewind()) {
    in->Close();
    return Failed(kFileNotFound);
  }
  char line[kLineBufSize] = {};
  int len;
  do {
    len = lines.Read(line, kReadLimit);
    if (len < 0) {
      in->Close();
      return Failed(kInvalidReport);
    }
  } while (len < 17 || std::memcmp(line, "7PLUS correction:", 17) != 0);
  std::memset(line + len, 0, sizeof line - len);
  char name[16] = {}, word[16] = {};
  std::sscanf(line, "7PLUS correction: %12s %lld %15s [%llX]", name, &size_, word, &stamp_);

  if (first) {
    if (ResultCode r = OpenMetafile(name); r != kNoErrors) {
      in->Close();
      return r;
    }
    before_ = index_;
  }
  if (!DosNameEqual(name, index_.name) || (size_ != 0 && size_ != index_.size)) {
    in->Close();
    return OtherFile(kCorrectionOtherFile);
  }
  if (stamp_ != 0 && index_.timestamp != 0 && stamp_ != index_.timestamp) {
    in->Close();
    return OtherFile(kMetaTimeDiffers);
  }
  Progress(file);
  linesPerPart_ = ReadHex(word);
  if (linesPerPart_ == 0) linesPerPart_ = index_.linesPerPart;
  Status status = ApplyLines(file, lines);
  in->Close();
  if (status != kOk) {
    PrintResult(kWriteError);
    return Abandon(kOwnFailure);
  }
  return kNoErrors;
}

// Opens the metafile of |name| (the name of the correction's first line)
// and reads its index. Where there is no metafile, a run cut short while it
// finished the file may have left the finished metafile instead: with its
// index (no line missing), or already cut to the file's length, which must
// then be the correction's size. Either is taken up where the run left it.
ResultCode Corrector::OpenMetafile(const std::string& name) {
  const std::string stem = CleanNamePart(NameStem(name)).substr(0, 8);
  metaPath_ = MetafilePath(ctx_.workDir, stem);
  finishedPath_ = FinishedPath(ctx_.workDir, stem);
  meta_ = DosFile::Open(metaPath_, OpenMode::kUpdate, FileKind::kBinary);
  if (!meta_) {
    meta_ = DosFile::Open(finishedPath_, OpenMode::kUpdate, FileKind::kBinary);
    if (!meta_) return MetaFailure(kMetafileNotOpened);
    metaPath_ = finishedPath_;
    finished_ = true;
  }
  if (ReadMetaIndex(*meta_, &index_) == 0) return kNoErrors;
  std::optional<int64_t> length = finished_ ? meta_->Length() : std::nullopt;
  if (!length || *length > INT32_MAX || (size_ != 0 && *length != size_))
    return MetaFailure(kBadMetaIndex);
  index_.Clear();
  index_.name = LowerAscii(name);
  index_.longName = index_.name;
  index_.size = static_cast<int32_t>(*length);
  index_.linesPerPart = 1;
  cut_ = true;
  return kNoErrors;
}

// The body: part lines, and pairs of a line-number line and a code line. A
// line that begins with a blank is never a code line: where one stands in
// the place of a code line, the pair lost its code line on the way and the
// line is read again as the start of the next pair.
Corrector::Status Corrector::ApplyLines(const std::string& file, TextReader& lines) {
  char line[kLineBufSize];
  int len = 0;
  auto next = [&] {
    len = lines.Read(line, kReadLimit);
    if (len < 0) return false;
    std::memset(line + len, 0, sizeof line - len);
    return true;
  };
  int part = 0;
  bool inHand = false;
  for (;;) {
    if (!inHand && !next()) return kOk;
    inHand = false;
    while (line[0] == ' ' && line[1] == 'P') {
      part = ReadHex(line + 2);
      if (part == 0 || !next()) return kOk;
    }
    const int number = ReadHex(line + 2);
    if (!next()) return kOk;
    if (line[0] == ' ') {
      inHand = true;
      continue;
    }
    if (UsePair(part, number, line, len, file) != kOk) return kFailed;
  }
}

Corrector::Status Corrector::UsePair(int part, int number, char* line, int len,
                                     const std::string& file) {
  const int64_t global = static_cast<int64_t>(linesPerPart_) * (part - 1) + number;
  if (part < 1 || global < 0 || global >= kBitmapLines) return kOk;
  const int32_t g = static_cast<int32_t>(global);
  const int64_t at = global * kLineBytes;
  if (!index_.IsMissing(g) || at >= index_.size) return kOk;

  // A line whose tag matches but whose line check does not is repaired all
  // the same, and taken as it stands only when no repair works.
  LineTag tag = ReadLineTag(line);
  const bool tagOk = TagCrc(line) == tag.crc;
  if (!tagOk || LineCheckValue(line) != ReadLineCheck(line)) {
    if (RebuildLine(line, len, RebuildMode::kCodeLine) == 1) {
      tag = ReadLineTag(line);
    } else if (!tagOk) {
      return kOk;
    }
  }
  if (tag.line != number) return kOk;

  const int64_t rest = index_.size - at;
  const int count = rest < kLineBytes ? static_cast<int>(rest) : kLineBytes;
  if (at != writtenTo_ && !meta_->Seek(at, SEEK_SET)) return kFailed;
  uint8_t bytes[kLineBytes];
  DecodeCodeLine(line, bytes);
  if (!meta_->Write(bytes, count)) return kFailed;
  writtenTo_ = at + count;
  index_.ClearMissing(g);
  --index_.missingCount;
  Progress(file);
  return kOk;
}

// Writes the index as it stands now over the one that was read, in place,
// and closes the metafile. Were the index cut off first and written anew, a
// failure or a kill between the two would leave the metafile without one,
// and every line that came so far would be lost. When the write fails, the
// old index is put back: a line it lists as missing that has come meanwhile
// is only asked for again.
ResultCode Corrector::WriteIndexAndClose() {
  int written = WriteMissingLines(*meta_, index_, MissingLinesMode::IndexMode);
  if (written != 0) {
    meta_->ClearError();
    WriteMissingLines(*meta_, before_, MissingLinesMode::IndexMode);
  }
  const bool closed = meta_->Close();
  meta_.reset();
  if (written != 0) return static_cast<ResultCode>(written);
  if (!closed) return FailedUnmailed(kWriteError);
  return kNoErrors;
}

// Lines still missing: the smaller index.
ResultCode Corrector::FinishPartial() {
  if (ResultCode r = WriteIndexAndClose(); r != kNoErrors) return r;
  return FailedUnmailed(kCorrectionFailed);
}

// The complete file is cut to its length under a name of its own, the
// finished metafile, so that every state a run cut short can leave is
// known to the next one: first the index is written anew with no line
// missing (the metafile is complete whatever lines come again), then the
// metafile is renamed to the finished one, then that is cut to the file's
// length, and MoveToConverted takes it from there straight to its place.
ResultCode Corrector::CutToLength() {
  if (!finished_) {
    if (ResultCode r = WriteIndexAndClose(); r != kNoErrors) return r;
    if (!DosRename(metaPath_, finishedPath_))
      return ResultOf(UnableToRename(index_.name, ctx_));
    metaPath_ = finishedPath_;
    meta_ = DosFile::Open(metaPath_, OpenMode::kUpdate, FileKind::kBinary);
    if (!meta_) return FailedUnmailed(kWriteError);
  }
  const bool cut = cut_ || meta_->Truncate(index_.size);
  if (!meta_->Close() || !cut) {
    meta_.reset();
    return FailedUnmailed(kWriteError);
  }
  meta_.reset();
  return kNoErrors;
}

void Corrector::NoteDone() {
  CodecDone* done = ctx_.done;
  if (done == nullptr) return;
  done->corrected = metaPath_;
  done->restoredLines = before_.missingCount - index_.missingCount;
  done->file = index_.name;
  done->fileBytes = index_.size;
  done->complete = index_.missingCount == 0;
  if (done->complete) return;
  done->metafile = metaPath_;
  done->missingLines = index_.missingCount;
  done->firstMissing = FirstMissingLines(index_, kFirstMissingNamed);
  done->linesPerPart = index_.linesPerPart;
}

ResultCode Corrector::Finish() {
  NoteDone();
  if (index_.missingCount != 0) return FinishPartial();
  if (ResultCode r = CutToLength(); r != kNoErrors) return r;
  // A run cut short once its copy into the converted directory was in
  // place left the finished metafile beside it.
  const bool placed = finished_ && AlreadyPlaced(index_.name, metaPath_, ctx_);
  if (placed && ctx_.done) ctx_.done->placedAt = ctx_.convertedDir + index_.name;
  const MoveResult moved =
      placed ? MoveResult::kMoved : MoveToConverted(index_.name, metaPath_, ctx_);
  DeletePartFiles(stem_, dir_,
                  {kReportExt, kReportsExt, kCorrectionExt, kContinuationsExt, kPartsExt,
                   kOnePartExt});
  if (moved != MoveResult::kMoved) return ResultOf(moved);
  std::string text = "\nCorrection successful! '" + index_.name + "', " +
                     std::to_string(index_.size) + " bytes.\n";
  std::fputs(text.c_str(), stdout);
  SetReport(std::move(text));
  return kNoErrors;
}

}  // namespace

ResultCode ApplyCorrection(const std::string& path, const CodecContext& ctx) {
  ResultCode r = Corrector(ctx).Run(path);
  DosSettleListings();
  return r;
}

#include "codec/decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "codec/code_format.h"
#include "codec/crc.h"
#include "codec/error_report.h"
#include "codec/finishing.h"
#include "codec/line_fields.h"
#include "codec/line_io.h"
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
constexpr std::string_view kDecoding = "decoding...";
constexpr std::string_view kRebuilding = "### rebuilding a line ###";
constexpr std::string_view kDone = "done...";

// Both checks of a code line in one pass: the 14-bit CRC of characters
// 0..63 in the low half, the 15-bit back CRC of 66..0 in the high half.
uint32_t LineCrcs(const char* line) { return CrcsOfLine(line) & 0x7FFF3FFF; }

bool HasMark(const char* line, int len) {
  return std::string_view(line, len).find("\260\261") != std::string_view::npos;
}

// A header name becomes a file name in the working and converted
// directories: it must be a plain name of at most 12 characters.
bool UsableName(const std::string& name) {
  if (name.empty() || name.size() > kMaxMetaName || name[0] == '.') return false;
  return name.find_first_of("/\\:") == std::string::npos;
}

// What every header of the file must repeat.
struct Reference {
  int64_t partCount = 0;
  std::string name;
  int64_t size = 0;
  int linesPerPart = 0;
};

struct Header {
  int64_t part = 0;
  int64_t partCount = 0;
  std::string name;
  int64_t size = 0;
  int linesPerPart = 0;
  bool corrupt = false;
  char indicator = 0;
};

class Decoder {
 public:
  explicit Decoder(const CodecContext& ctx) : ctx_(ctx) {}
  ResultCode Run(const std::string& firstPartPath);

 private:
  enum Status { kOk, kFailed };

  void SetReport(std::string text) {
    if (ctx_.reportText) *ctx_.reportText = std::move(text);
  }
  void ErrorInFile(int code) {
    SetReport("\nError in File: " + PartPath() + "\n" + ResultText(code) + "\n");
  }
  // The last component of the import file's path.
  std::string_view ImportName() const {
    const size_t sep = LastDosSeparator(ctx_.importFile);
    return std::string_view(ctx_.importFile)
        .substr(sep == std::string::npos ? 0 : sep + 1);
  }
  // The path of the current part, for messages.
  std::string PartPath() const { return dir_ + std::string(displayName_); }
  void Progress(std::string_view status) {
    ShowProgress(displayName_, part_, partCount_, missingLines_, rebuiltLines_, status);
  }
  ResultCode WriteFailed();
  void PartNames();
  // A part that the listing of the working directory named is one of the
  // server's own files, read as a plain file.
  std::unique_ptr<DosFile> OpenPart() {
    const bool own = listing_->listed() && dir_ == ctx_.workDir;
    return listing_->Open(displayName_, own ? OpenMode::kReadListed : OpenMode::kRead,
                          FileKind::kBinary);
  }
  // Why a header ends the decode: |result| is returned, its message
  // first printed when |printed|, once the part and the metafile are
  // discarded.
  struct Refusal {
    ResultCode result = 0;  // 0: the header is taken
    bool printed = false;
  };
  ResultCode ReadHeader();
  Refusal FindHeader(char* line, int* len);
  Header ScanHeader(char* line, int len);
  Refusal CheckHeader(const Header& h);
  bool AcceptHeader(const Header& h);
  bool FitsBitmap(const Header& h) const;
  Refusal TakeHeader(const Header& h);
  ResultCode OpenMetafile();
  Status ReadCodeLines();
  void TakeLinesInOrder();
  void ReadStopLine(char* line, int len);
  Status WriteLine(int number, const char* line, int lineBytes);
  // Decodes |line| and writes its first |lineBytes| (1..62) bytes: straight
  // into the metafile's buffer where it has room for the whole line.
  Status PutLine(const char* line, int lineBytes) {
    if (uint8_t* room = meta_->WriteRoom(kLineBytes)) {
      DecodeCodeLine(line, room);
      meta_->Wrote(static_cast<size_t>(lineBytes));
      return kOk;
    }
    return PutLineCopied(line, lineBytes);
  }
  Status PutLineCopied(const char* line, int lineBytes);
  Status PutBytes(const uint8_t* bytes, int count);
  ResultCode Finish();
  // What the decode came to, for the log.
  void NoteDone(bool rightLength);

  const CodecContext& ctx_;
  MetaIndex index_;
  Reference ref_;
  bool haveRef_ = false;
  std::string dir_;
  std::string base_;
  std::string metaPath_;
  std::optional<PartNameTable> partNames_;
  std::string_view displayName_;  // in partNames_
  std::unique_ptr<NameListing> listing_;
  std::unique_ptr<DosFile> in_;
  std::optional<TextReader> reader_;  // reads in_
  std::unique_ptr<DosFile> meta_;
  int64_t partCount_ = 1;
  int part_ = 1;
  int lastIndex_ = 0;
  int lastBytes_ = kLineBytes;
  int prevLine_ = -1;
  int32_t missingLines_ = 0;
  int32_t rebuiltLines_ = 0;
  bool anyMissing_ = false;
  // A valid line past the last line of the last part: the header's size
  // disagrees with the code, so the file cannot be right.
  bool sizeWrong_ = false;
};

void Decoder::PartNames() { displayName_ = partNames_->Name(part_, partCount_); }

ResultCode Decoder::WriteFailed() {
  PrintResult(kWriteError);
  SetReport(std::string("\n") + ResultText(kWriteError) + metaPath_ +
            "  Related to file: " + PartPath() + "\n");
  CloseAndDiscard(in_, meta_, metaPath_);
  return Unmailed(kWriteError);
}

Header Decoder::ScanHeader(char* line, int len) {
  Header h;
  HeaderFields f;
  int fields = ScanHeaderFields(line + 8, &f);
  h.part = f.part;
  h.partCount = f.partCount;
  h.size = f.size;
  if (fields < 10) {
    h.corrupt = true;
    return h;
  }
  h.name = LowerAscii(f.words[3]);
  char perPart[kLineBufSize];
  f.words[6].copy(perPart, f.words[6].size());
  perPart[f.words[6].size()] = '\0';
  h.linesPerPart = ReadHex(perPart);
  if (f.words[9].size() == 5 && MarkCheck(line, len, MarkMode::kTest) == 0)
    h.corrupt = true;
  size_t mark = std::string_view(line, len).find("\260\261\262");
  if (mark != std::string_view::npos && mark + 3 < static_cast<size_t>(len))
    h.indicator = line[mark + 3];
  return h;
}

// True when every line the decoder could write or mark for this file lies in
// the missing-line bitmap and the parts can hold the size.
bool Decoder::FitsBitmap(const Header& h) const {
  const int64_t perPart = h.linesPerPart;
  const int64_t lastPart = std::clamp<int64_t>(h.partCount, 1, kMaxParts);
  int64_t lastLine = perPart - 1;
  if (lastPart == h.partCount) {
    int64_t n = ((static_cast<int64_t>(h.size) + 61) / kLineBytes) % perPart;
    if (n != 0) lastLine = n - 1;
  }
  if ((lastPart - 1) * perPart + lastLine >= kBitmapLines) return false;
  if (h.partCount >= 1 && h.partCount <= kMaxParts &&
      h.size > h.partCount * perPart * kLineBytes)
    return false;
  return true;
}

// Reads and checks the header of the current part. Part 1's header sets
// what the later parts' headers must repeat, and the metafile is opened
// then. A header that ends the decode discards the part and the metafile
// in one place.
ResultCode Decoder::ReadHeader() {
  char line[kLineBufSize];
  int len = 0;
  Header h;
  Refusal refusal = FindHeader(line, &len);
  if (refusal.result == 0) {
    h = ScanHeader(line, len);
    refusal = CheckHeader(h);
  }
  if (refusal.result == 0) refusal = TakeHeader(h);
  if (refusal.result != 0) {
    CloseAndDiscard(in_, meta_, metaPath_);
    if (refusal.printed) PrintResult(refusal.result);
    return refusal.result;
  }
  return part_ == 1 ? OpenMetafile() : 0;
}

// Reads up to the header line of the part, repaired when it lost, gained or
// changed one character.
Decoder::Refusal Decoder::FindHeader(char* line, int* len) {
  do {
    *len = reader_->Read(line, kReadLimit);
    if (*len < 0) {
      ErrorInFile(kHeaderNotFound);
      return {Unmailed(kHeaderNotFound)};
    }
  } while (*len < 7 || std::memcmp(line, " go_7+.", 7) != 0);
  std::memset(line + *len, 0, kLineBufSize - *len);

  if (MarkCheck(line, *len, MarkMode::kTest) == 0 &&
      RebuildLine(line, *len, RebuildMode::kHeaderLine) == 1)
    *len = kLineChars + 1;
  if (!HasMark(line, *len)) return {kBit8Stripped, /*printed=*/true};
  return {};
}

// Refuses a header whose file is too large, that does not read or does not
// repeat part 1's, or whose file would take a name of the station's own.
Decoder::Refusal Decoder::CheckHeader(const Header& h) {
  if (ctx_.maxOriginalSize != 0 && h.size > ctx_.maxOriginalSize) {
    ErrorInFile(kFileTooLarge);
    return {Unmailed(kFileTooLarge), /*printed=*/true};
  }
  if (!AcceptHeader(h)) {
    ErrorInFile(kHeaderCorrupted);
    return {Unmailed(kHeaderCorrupted)};
  }
  // A decoded file replaces any file of its name in the working directory
  // and may stay there, so it may never take the name of a file that the
  // station makes, reads or deletes there.
  if (h.part == 1 && IsReservedFileName(h.name, ImportName())) {
    SetReport("\nError in File: " + PartPath() + "\nReserved file name: " + h.name +
              "\n");
    return {Unmailed(kHeaderCorrupted)};
  }
  return {};
}

// Whether |h| reads whole, describes a file this decode can hold and
// repeats part 1's header; part 1's header becomes that reference and the
// metafile index's.
bool Decoder::AcceptHeader(const Header& h) {
  if (h.corrupt || h.linesPerPart == 0) return false;
  lastIndex_ = h.linesPerPart - 1;
  if (h.part == h.partCount) {
    int64_t n = ((h.size + 61) / kLineBytes) % h.linesPerPart;
    lastIndex_ = n != 0 ? static_cast<int>(n - 1) : h.linesPerPart - 1;
  }
  if (h.size < 0 || h.size > INT32_MAX || !UsableName(h.name)) return false;
  if (h.part == 1) {
    if (!FitsBitmap(h)) return false;
    ref_ = {h.partCount, h.name, h.size, h.linesPerPart};
    haveRef_ = true;
    index_.name = h.name;
    index_.size = static_cast<int32_t>(h.size);
    index_.linesPerPart = static_cast<uint16_t>(h.linesPerPart);
  }
  return haveRef_ && h.partCount == ref_.partCount && h.name == ref_.name &&
         h.size == ref_.size && h.linesPerPart == ref_.linesPerPart;
}

// Takes what part 1's header gives the whole decode, and refuses a part
// whose header names another part than the one expected.
Decoder::Refusal Decoder::TakeHeader(const Header& h) {
  if (h.part == 1) {
    if (h.indicator == '*') {
      char extended[kLineBufSize] = {};
      int extLen = reader_->Read(extended, kReadLimit);
      if (extLen < 0 || MarkCheck(extended, extLen, MarkMode::kTest) == 0)
        std::fputs("\nExtended Filename corrupted. Using filename from header.\n",
                   stdout);
    }
    index_.longName = index_.name;
    lastBytes_ = static_cast<int>(h.size % kLineBytes);
    if (lastBytes_ == 0) lastBytes_ = kLineBytes;
    partCount_ = h.partCount;
  }
  if (h.part != part_) {
    char text[32];
    std::snprintf(text, sizeof text, "%03d", part_);
    SetReport("\nError in File " + PartPath() + "\nFile does not contain part " + text +
              ".\n");
    return {Unmailed(kPartNotInFile)};
  }
  return {};
}

// Opens the metafile for part 1 and shows the head of the progress rows.
// When it cannot be opened, only the part is closed: there is no metafile
// to discard.
ResultCode Decoder::OpenMetafile() {
  meta_ = DosFile::Open(metaPath_, OpenMode::kWrite, FileKind::kBinary);
  if (!meta_) {
    PrintResult(kMetafileNotOpened);
    SetReport(std::string("\n") + ResultText(kMetafileNotOpened) + metaPath_ +
              "  related to file: " + PartPath() + "\n");
    in_->Close();
    in_.reset();
    return Unmailed(kMetafileNotOpened);
  }
  std::fputs("File         Pt# of# Errors Rebuilt   Status\n", stdout);
  Progress(kDecoding);
  return 0;
}

Decoder::Status Decoder::PutLineCopied(const char* line, int lineBytes) {
  uint8_t bytes[kLineBytes];
  DecodeCodeLine(line, bytes);
  return PutBytes(bytes, lineBytes);
}

Decoder::Status Decoder::PutBytes(const uint8_t* bytes, int count) {
  if (count <= 0 || PutByteChecked(bytes, size_t(count), *meta_) == 0) return kOk;
  return kFailed;
}

// Writes line |number| of the current part, first filling the lines skipped
// since the previous one with zeros and marking them missing. |line| is null
// for the fill at the end of a part.
Decoder::Status Decoder::WriteLine(int number, const char* line, int lineBytes) {
  static const uint8_t kZeros[kLineBytes] = {};
  if (number <= prevLine_) return kOk;
  const bool lastPart = part_ == partCount_;
  for (int k = prevLine_ + 1; k < number; ++k) {
    ++missingLines_;
    Progress(kDecoding);
    index_.SetMissing((part_ - 1) * index_.linesPerPart + k);
    if (PutBytes(kZeros, lastPart && k == lastIndex_ ? lastBytes_ : kLineBytes) != kOk)
      return kFailed;
    anyMissing_ = true;
    if (k == lastIndex_) lineBytes = 0;
  }
  if (line && lineBytes > 0 && PutLine(line, lineBytes) != kOk) return kFailed;
  prevLine_ = number;
  return kOk;
}

void Decoder::ReadStopLine(char* line, int len) {
  if (index_.timestamp != 0 || std::memchr(line, '[', len) == nullptr) return;
  std::memset(line + len, 0, kLineBufSize - len);
  if (MarkCheck(line, len, MarkMode::kTest) == 0) {
    Progress(kRebuilding);
    if (RebuildLine(line, len, RebuildMode::kStopLine) == 1) len = kLineChars + 1;
    Progress(kDecoding);
  }
  if (MarkCheck(line, len, MarkMode::kTest) == 0) return;
  std::string_view name;
  uint64_t stamp = 0;
  if (ScanStopFields(line, &name, &stamp) == 2)
    index_.timestamp = static_cast<uint32_t>(stamp);
}

// Whether characters 64..68 of a line, its tag and check, lie at or above
// 0x21, as every character of a code line taken where it lies does.
bool TagAndCheckAbove20(const char* line) {
  const auto* u = reinterpret_cast<const uint8_t*>(line);
  return (u[64] > 0x20) & (u[65] > 0x20) & (u[66] > 0x20) & (u[67] > 0x20) &
         (u[68] > 0x20);
}

// The common case at speed: intact code lines, whole in the part's buffer
// as TakeCodeLine takes them (all 69 characters above 0x20 and a line end
// shown whole), each the one expected next and not the last of the part,
// are unpacked straight into the metafile's buffer and taken, as the loop
// below would take them. Stops before any other line, which the loop then
// reads.
void Decoder::TakeLinesInOrder() {
  DosFile& in = *in_;
  DosFile& meta = *meta_;
  if (in.TextMode() || in.Eof() || in.Error()) return;
  const std::string_view rest = in.Buffered();
  const char* p = rest.data();
  const char* const end = p + rest.size();
  const int last = lastIndex_;
  int prev = prevLine_;
  while (prev + 1 < last && end - p > kLineChars + 1) {
    const char lineEnd = p[kLineChars];
    if (lineEnd != '\n' && lineEnd != '\r') break;
    const uint32_t crcs = LineCrcs(p);
    const LineTag tag = ReadLineTag(p);
    if ((crcs & 0x3FFF) != tag.crc || (crcs >> 16) != ReadLineCheck(p) ||
        tag.line != prev + 1)
      break;
    // What the room receives counts only once Wrote takes it.
    uint8_t* room = meta.WriteRoom(kLineBytes);
    if (room == nullptr || !DecodeCodeLineAbove20(p, room) || !TagAndCheckAbove20(p))
      break;
    meta.Wrote(kLineBytes);
    p += kLineChars + (lineEnd == '\r' && p[kLineChars + 1] == '\n' ? 2 : 1);
    prev = tag.line;
  }
  in.Skip(static_cast<size_t>(p - rest.data()));
  prevLine_ = prev;
}

Decoder::Status Decoder::ReadCodeLines() {
  prevLine_ = -1;
  // A line is judged and decoded where it lies: a whole code line mostly in
  // the part's buffer, taken there without the line reader (TakeCodeLine),
  // any other line where the reader holds it. A short one, the stop line and
  // one to repair are stored as ReadTextLine stores them: what the checks
  // read of a whole line lies in its first 69 characters, and a line end
  // there reads as no symbol, whichever it is.
  char copy[kLineBufSize];
  TextLine taken;
  std::optional<TextLine> other;
  for (;;) {
    TakeLinesInOrder();
    const TextLine* read = &taken;
    int len = kLineChars + 1;
    const char* line;
    if (TakeCodeLine(*in_, &taken)) {
      line = taken.text.data();
    } else {
      other = reader_->Line(kReadLimit);
      if (!other) break;
      read = &*other;
      len = static_cast<int>(read->size());
      line = read->text.data();
      if (read->text.starts_with(" stop_7+")) {
        StoreLine(*read, copy);
        ReadStopLine(copy, len);
        break;
      }
      if (len < kLineChars) {
        // Nothing of an earlier, longer line may take part in judging this one.
        StoreLine(*read, copy);
        std::memset(copy + len, 0, sizeof copy - len);
        line = copy;
      }
    }
    LineTag tag = ReadLineTag(line);
    const uint32_t crcs = LineCrcs(line);
    bool tagOk = (crcs & 0x3FFF) == tag.crc;
    bool intact = tagOk && (crcs >> 16) == ReadLineCheck(line);
    int number = tag.line;
    if (!intact) {
      // A line whose tag matches but whose line check does not is damaged
      // all the same: it is repaired like any other, and taken as it stands
      // only when no repair works (the damage then lies in the check).
      if (prevLine_ + 1 == lastIndex_) continue;
      Progress(kRebuilding);
      if (line != copy) StoreLine(*read, copy);
      line = copy;
      if (RebuildCodeLine(copy, len, crcs) == 1) {
        ++rebuiltLines_;
        Progress(kDecoding);
        number = ReadLineTag(copy).line;
      } else if (!tagOk) {
        continue;
      }
    }
    // A line numbered at or past the lines per part belongs to no part; one
    // past the last line of the last part means that the size is wrong.
    if (number >= index_.linesPerPart) continue;
    if (number > lastIndex_) {
      sizeWrong_ = true;
      continue;
    }
    int lineBytes = part_ == partCount_ && number == lastIndex_ ? lastBytes_ : kLineBytes;
    if (number == prevLine_ + 1) {
      // The line expected next: no gap to fill before it.
      if (PutLine(line, lineBytes) != kOk) return kFailed;
      prevLine_ = number;
      continue;
    }
    if (WriteLine(number, line, lineBytes) != kOk) return kFailed;
  }
  if (prevLine_ < lastIndex_ && WriteLine(lastIndex_ + 1, nullptr, 0) != kOk)
    return kFailed;
  return kOk;
}

ResultCode Decoder::Run(const std::string& firstPartPath) {
  DosPathParts parts = SplitDosPath(firstPartPath);
  dir_ = parts.drive + parts.dir;
  base_ = CleanNamePart(parts.name).substr(0, 8);
  metaPath_ = MetafilePath(ctx_.workDir, base_);
  index_.Clear();

  listing_ = std::make_unique<NameListing>(dir_, StemFilesPattern(base_));
  partNames_.emplace(base_);
  partCount_ = listing_->Has(partNames_->Name(1, 2)) ? 2 : 1;
  part_ = 1;
  PartNames();
  in_ = OpenPart();
  if (!in_) {
    ErrorInFile(kFileNotFound);
    return FailedUnmailed(kFileNotFound);
  }
  // A decode always starts afresh.
  DosDelete(metaPath_);
  std::fputs("\nDecoding....", stdout);
  FlushProgress();

  int lastRead = 1;
  while (part_ <= partCount_) {
    if (part_ == kMaxParts + 1) {
      CloseAndDiscard(in_, meta_, metaPath_);
      return Failed(kTooManyParts);
    }
    PartNames();
    if (!in_) {
      in_ = OpenPart();
      if (!in_) {
        ErrorInFile(kFileNotFound);
        CloseAndDiscard(in_, meta_, metaPath_);
        return FailedUnmailed(kFileNotFound);
      }
    }
    reader_.emplace(*in_);
    if (ResultCode r = ReadHeader(); r != 0) return r;
    if (ReadCodeLines() != kOk) return WriteFailed();
    Progress(kDecoding);
    in_->Close();
    in_.reset();
    lastRead = part_;
    ++part_;
  }
  part_ = lastRead;
  PartNames();
  return Finish();
}

void Decoder::NoteDone(bool rightLength) {
  CodecDone* done = ctx_.done;
  if (done == nullptr) return;
  done->file = index_.name;
  done->fileBytes = index_.size;
  done->complete = !anyMissing_ && rightLength;
  if (!anyMissing_) return;
  done->metafile = metaPath_;
  done->missingLines = index_.missingCount;
  done->firstMissing = FirstMissingLines(index_, kFirstMissingNamed);
  done->linesPerPart = index_.linesPerPart;
}

ResultCode Decoder::Finish() {
  Progress(kDone);
  index_.missingCount = missingLines_;
  int64_t length = meta_->Tell();
  if (!meta_->Close()) {
    meta_.reset();
    return WriteFailed();
  }
  meta_.reset();

  const std::string& name = index_.name;
  const bool rightLength = length == index_.size && !sizeWrong_;
  NoteDone(rightLength);
  if (anyMissing_) {
    if (WriteErrorReport(index_, false, ctx_) != 0) return WriteFailed();
  } else if (rightLength) {
    const MoveResult moved = MoveToConverted(name, metaPath_, ctx_);
    std::fputs("\n", stdout);
    // A decoded file left in the working directory under a name like one
    // of its parts' is no part to delete.
    const bool left = DosNameEqual(ctx_.workDir, dir_) && DosExists(ctx_.workDir + name);
    DeletePartFiles(base_, dir_,
                    {partCount_ == 1 ? kOnePartExt : kPartsExt, kCorrectionExt,
                     kContinuationsExt, kReportExt, kReportsExt},
                    *listing_, left ? std::string_view(name) : std::string_view());
    if (moved != MoveResult::kMoved) return ResultOf(moved);
    std::string text = "\nDecoding successful! '" + name + "', " +
                       std::to_string(index_.size) + " bytes.\n";
    std::fputs(text.c_str(), stdout);
    SetReport(std::move(text));
    return kNoErrors;
  }
  std::fputs("\n", stdout);
  DeletePartFiles(base_, dir_,
                  {kCorrectionExt, kContinuationsExt, kReportExt, kReportsExt}, *listing_,
                  {});
  std::printf("\nDecoding of '%s' not successful.\n", name.c_str());
  if (rightLength) return kNoErrors;
  std::string warning = "\nWarning: " + metaPath_ +
                        " have a wrong length.\nThis may be caused by a DISK FULL, or "
                        "with more probability by "
                        "7plus data mixed\nfrom different file. A correction file was "
                        "requested, but a correct\n"
                        "reconstruction of the original file is not sure.\n";
  std::fputs(warning.c_str(), stdout);
  SetReport(std::move(warning));
  return kOwnFailure;
}

}  // namespace

void ShowProgress(std::string_view partName, int part, int partCount,
                  int32_t missingLines, int32_t rebuiltLines, std::string_view status) {
  PutProgressRow(partName, part, partCount, missingLines, rebuiltLines, status);
  FlushProgress(status);
}

ResultCode DecodeFile(const std::string& firstPartPath, const CodecContext& ctx) {
  ResultCode r = Decoder(ctx).Run(firstPartPath);
  DosSettleListings();
  return r;
}

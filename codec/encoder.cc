#include "codec/encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "codec/code_format.h"
#include "codec/correction_file.h"
#include "codec/progress.h"
#include "codec/tables.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "common/mail_sink.h"

namespace {

// Room for one part: the framing and 80 lines of 69 characters and their line
// ends, with some to spare for a long title.
constexpr size_t kMessageReserve = 6 * 1024;

// The text of one message, built in place: the room it takes is written
// once, never cleared first, and kept from one message to the next.
class MessageText {
 public:
  void Clear() { size_ = 0; }
  void Append(std::string_view text) {
    std::memcpy(Room(text.size()), text.data(), text.size());
    size_ += text.size();
  }
  // Room for |n| more bytes at the end; Grown(k) then takes k of them.
  char* Room(size_t n) {
    if (size_ + n > capacity_) {
      const size_t capacity = std::max(size_ + n, 2 * capacity_ + kMessageReserve);
      std::unique_ptr<char[]> bigger(new char[capacity]);
      if (size_ > 0) std::memcpy(bigger.get(), text_.get(), size_);
      text_ = std::move(bigger);
      capacity_ = capacity;
    }
    return text_.get() + size_;
  }
  void Grown(size_t n) { size_ += n; }
  std::string_view View() const { return {text_.get(), size_}; }

 private:
  std::unique_ptr<char[]> text_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Everything one part needs besides its number.
struct PartJob {
  DosFile* in;
  int32_t size;
  int32_t partSize;
  int partCount;
  int linesPerPart;
  uint32_t stamp;
  const CodeName* name;
  std::string_view headerName;  // name->HeaderName()
  const CodecContext* ctx;
  std::string_view lineEnd;  // of the code lines: that of the mail file
};

// Builds the whole message of part |part| in the form of the mail file,
// reading its bytes from the input at its current position. False when the
// input cannot be read. The text from the request and the file's name (in
// the framing, the title, the header and the stop line) is put in that form
// by the sink, which writes a control byte there as "?"; the code lines hold
// symbols only and are built in it.
bool BuildPartMessage(const PartJob& job, int part, MessageText& message) {
  const CodecContext& ctx = *job.ctx;
  const MailSink& mail = *ctx.mail;
  std::string partName = PartName(job.name->stem, part, job.partCount);

  // The last part of a multi-part file stops at its rounded length.
  int32_t limit = job.partSize;
  if (job.partCount > 1 && part == job.partCount) {
    int32_t rest = job.size % job.partSize;
    if (rest == 0) rest = job.partSize;
    limit = (rest + kLineBytes - 1) / kLineBytes * kLineBytes;
  }

  char line[kLineBufSize];
  BuildHeaderLine(line, part, job.partCount, job.headerName, job.size,
                  HeaderField40(part, job.partCount, job.size), job.linesPerPart);
  std::string head = "#\n";
  head.reserve(256);
  head.append(ctx.replyType).append(" ").append(ctx.replyCall).append(" @ ");
  head.append(ctx.replyBbs).append(" < ").append(ctx.bbsCall).append("\n");
  head += PartTitle(ctx.subDir, partName);
  head.append(line, kLineChars);
  head += '\n';
  message.Clear();
  message.Append(mail.MailForm(head));

  // The part's bytes are read up to 80 lines at a time and the lines are
  // built in place at the end of the message, each with its line end. A
  // one-part file is read to its end.
  constexpr int kChunkLines = 80;
  const size_t lineSize = kLineChars + job.lineEnd.size();
  const bool toTheEnd = job.partCount == 1;
  int64_t linesLeft = (static_cast<int64_t>(limit) + kLineBytes - 1) / kLineBytes;
  int lineNumber = 0;
  while (toTheEnd || linesLeft > 0) {
    uint8_t chunk[kChunkLines * kLineBytes];
    const int64_t lines =
        toTheEnd ? kChunkLines : std::min<int64_t>(kChunkLines, linesLeft);
    const size_t want = static_cast<size_t>(lines) * kLineBytes;
    // Bytes that the input's buffer holds already are built from there.
    const std::string_view held = job.in->Buffered();
    const bool inPlace = held.size() >= want;
    const auto* bytes = inPlace ? reinterpret_cast<const uint8_t*>(held.data()) : chunk;
    const size_t got = inPlace ? want : job.in->Read(chunk, want);
    if (job.in->Error()) return false;
    // A line the file ends in is filled with zeros.
    const size_t whole = (got + kLineBytes - 1) / kLineBytes;
    if (!inPlace) std::memset(chunk + got, 0, whole * kLineBytes - got);
    BuildCodeLines(bytes, whole, lineNumber, job.lineEnd, message.Room(whole * lineSize));
    message.Grown(whole * lineSize);
    if (inPlace) job.in->Skip(want);
    lineNumber += static_cast<int>(whole);
    linesLeft -= static_cast<int64_t>(whole);
    if (got < want) break;  // the file ended
  }

  BuildStopLine(line, partName, job.partCount, job.stamp);
  std::string tail(line, kLineChars);
  tail += "\n\n/EX\n";
  message.Append(mail.MailForm(tail));
  return true;
}

// The progress row of one part: "'%s': Writing part %03d of %03d.\r", or
// "'%s': Writing.\r" for a file of one part; put together by hand, as it is
// written for every part.
void ShowWriting(const std::string& partName, int part, int partCount) {
  std::string row = "'" + partName + "': Writing";
  if (partCount == 1) {
    row += ".\r";
  } else {
    char numbers[] = " part 000 of 000.\r";
    for (int i = 0, p = part, c = partCount; i < 3; ++i, p /= 10, c /= 10) {
      numbers[8 - i] = static_cast<char>('0' + p % 10);
      numbers[15 - i] = static_cast<char>('0' + c % 10);
    }
    row += numbers;
  }
  PutConsole(row);
  FlushProgress();
}

// Builds and mails parts |first| to |last| of |job|, the lock of the mail
// files taken once through |lock|. 0, or the failure, its message not yet
// printed.
ResultCode SendParts(const PartJob& job, int first, int last, MailLockHold& lock) {
  const CodecContext& ctx = *job.ctx;
  MessageText message;
  for (int part = first; part <= last; ++part) {
    ShowWriting(PartName(job.name->stem, part, job.partCount), part, job.partCount);
    if (!ctx.mail->CheckRollover()) return Unmailed(kMailNotOpened);
    if (!BuildPartMessage(job, part, message)) return kFileNotFound;
    if (!lock.Take()) return Unmailed(kMailNotOpened);
    AppendResult appended = ctx.mail->AppendInMailForm(message.View());
    if (appended != AppendResult::kOk)
      return Unmailed(appended == AppendResult::kOpenFailed ? kMailNotOpened
                                                            : kMailWriteError);
  }
  return 0;
}

// Encodes the file |in| read from |path| into parts of |partSize| bytes and
// mails part |partNo|, or all parts for 0, saying in ctx.done what was
// sent. 0, or the failure, its message not yet printed: the caller closes
// |in| first.
ResultCode EncodeParts(DosFile& in, const std::string& path, int32_t partSize, int partNo,
                       const CodecContext& ctx, MailLockHold& lock) {
  std::optional<uint32_t> stamp = DosGetTimeStamp(in);
  std::optional<int64_t> length = in.Length();
  if (!stamp || !length || partSize < kLineBytes) return kFileNotFound;
  in.SetBuffer(kStreamBuffer);

  const int linesPerPart = (partSize + kLineBytes - 1) / kLineBytes;
  const int64_t parts = (*length + partSize - 1) / partSize;
  if (parts > kMaxParts) return kTooManyParts;
  const int partCount = static_cast<int>(parts);
  DosPathParts split = SplitDosPath(path);
  const CodeName name = MakeCodeName(split.name, split.ext);
  const std::string headerName = name.HeaderName();

  std::fputs("\nEncoding....", stdout);
  if (partNo > partCount) return kPartNotInFile;
  if (partNo != 0 && !in.Seek(static_cast<int64_t>(partNo - 1) * partSize, SEEK_SET))
    return kFileNotFound;
  const PartJob job{&in,          static_cast<int32_t>(*length),
                    partSize,     partCount,
                    linesPerPart, *stamp,
                    &name,        headerName,
                    &ctx,         ctx.mail->LineEnd()};
  const int first = partNo != 0 ? partNo : 1;
  const int last = partNo != 0 ? partNo : partCount;
  if (ResultCode r = SendParts(job, first, last, lock); r != 0) return r;
  if (ctx.done) {
    ctx.done->sentFrom = path;
    ctx.done->sentBytes = *length;
    ctx.done->sentMessages = last - first + 1;
    ctx.done->partCount = partCount;
    ctx.done->partWanted = partNo;
  }
  return 0;
}

}  // namespace

ResultCode EncodeFile(const std::string& path, int32_t partSize, const char* fileDir,
                      int partNo, const CodecContext& ctx) {
  // An error report is answered with correction files. Only the extension of
  // the file itself counts, not that of a directory on the way.
  if (KindOfExtension(SplitDosPath(path).ext) == NameKind::kErrorReport)
    return EncodeCorrection(path, partSize, fileDir, partNo, ctx);
  std::unique_ptr<DosFile> in = DosFile::Open(path, OpenMode::kRead, FileKind::kBinary);
  if (!in) return Failed(kFileNotFound);
  // The lock of the mail files is taken once for all parts and dropped on
  // every return.
  MailLockHold lock(*ctx.mail);
  const ResultCode result = EncodeParts(*in, path, partSize, partNo, ctx, lock);
  in->Close();
  if (result != 0) {
    PrintResult(result);
    return result;
  }
  std::fputs("\nEncoding successful!", stdout);
  return 0;
}

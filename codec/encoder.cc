#include "codec/encoder.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "codec/code_format.h"
#include "codec/console.h"
#include "codec/correction_file.h"
#include "codec/tables.h"
#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "common/mail_sink.h"

namespace {

// Room for one part: the framing and 80 lines of 69 characters and their line
// ends, with some to spare for a long title.
constexpr size_t kMessageReserve = 6 * 1024;

// Everything one part needs besides its number.
struct PartJob {
  DosFile* in;
  int32_t size;
  int32_t partSize;
  int partCount;
  int linesPerPart;
  uint32_t stamp;
  const CodeName* name;
  const CodecContext* ctx;
};

// Builds the whole message of part |part|, reading its bytes from the input
// at its current position. False when the input cannot be read.
bool BuildPartMessage(const PartJob& job, int part, std::string& message) {
  const CodecContext& ctx = *job.ctx;
  std::string partName = PartName(job.name->stem, part, job.partCount);
  message.clear();
  message.reserve(kMessageReserve);
  message += "#\n";
  message += ctx.replyType + " " + ctx.replyCall + " @ " + ctx.replyBbs + " < " +
             ctx.bbsCall + "\n";
  message += PartTitle(ctx.subDir, partName);

  // The last part of a multi-part file stops at its rounded length.
  int32_t limit = job.partSize;
  if (job.partCount > 1 && part == job.partCount) {
    int32_t rest = job.size % job.partSize;
    if (rest == 0) rest = job.partSize;
    limit = (rest + kLineBytes - 1) / kLineBytes * kLineBytes;
  }

  char line[kLineBufSize];
  BuildHeaderLine(line, part, job.partCount, job.name->HeaderName(), job.size,
                  HeaderField40(part, job.partCount, job.size), job.linesPerPart);
  message.append(line, kLineChars);
  message += '\n';

  int lineNumber = 0;
  for (int32_t consumed = 0; consumed < limit || job.partCount == 1;
       consumed += kLineBytes) {
    uint8_t bytes[kLineBytes];
    size_t got = job.in->Read(bytes, kLineBytes);
    if (job.in->Error()) return false;
    if (got == 0) break;  // the file ended at a line boundary
    std::memset(bytes + got, 0, kLineBytes - got);
    BuildCodeLine(bytes, lineNumber++, line);
    message.append(line, kLineChars);
    message += '\n';
    if (got < kLineBytes) break;
  }

  BuildStopLine(line, UpperAscii(partName), job.partCount, job.stamp);
  message.append(line, kLineChars);
  message += "\n\n/EX\n";
  return true;
}

}  // namespace

ResultCode EncodeFile(const std::string& path, int32_t partSize, const char* fileDir,
                      int partNo, const CodecContext& ctx) {
  // An error report is answered with correction files. Only the extension of
  // the file itself counts, not that of a directory on the way.
  if (KindOfExtension(SplitDosPath(path).ext) == NameKind::kErrorReport)
    return EncodeCorrection(path, partSize, fileDir, partNo, ctx);
  std::unique_ptr<DosFile> in = DosFile::Open(path, OpenMode::kRead, FileKind::kBinary);
  std::optional<uint32_t> stamp = in ? in->TimeStamp() : std::nullopt;
  std::optional<int64_t> length = in ? in->Length() : std::nullopt;
  if (!in || !stamp || !length || partSize < kLineBytes) {
    if (in) in->Close();
    return Failed(kFileNotFound);
  }
  in->SetBuffer(kStreamBuffer);

  const int linesPerPart = (partSize + kLineBytes - 1) / kLineBytes;
  const int64_t parts = (*length + partSize - 1) / partSize;
  if (parts > kMaxParts) {
    in->Close();
    return Failed(kTooManyParts);
  }
  const int partCount = static_cast<int>(parts);
  DosPathParts split = SplitDosPath(path);
  const CodeName name = MakeCodeName(split.name, split.ext);

  std::fputs("\nEncoding....", stdout);
  if (partNo > partCount) {
    in->Close();
    return Failed(kPartNotInFile);
  }
  int first = partNo != 0 ? partNo : 1;
  int last = partNo != 0 ? partNo : partCount;
  if (partNo != 0 && !in->Seek(static_cast<int64_t>(partNo - 1) * partSize, SEEK_SET)) {
    in->Close();
    return Failed(kFileNotFound);
  }

  // The lock of the mail files is taken once for all parts and dropped on
  // every return.
  MailLockHold lock(*ctx.mail);
  PartJob job{in.get(),     static_cast<int32_t>(*length),
              partSize,     partCount,
              linesPerPart, *stamp,
              &name,        &ctx};
  std::string message;
  for (int part = first; part <= last; ++part) {
    std::string partName = PartName(name.stem, part, partCount);
    if (partCount == 1) {
      std::printf("'%s': Writing.\r", partName.c_str());
    } else {
      std::printf("'%s': Writing part %03d of %03d.\r", partName.c_str(), part,
                  partCount);
    }
    FlushProgress();

    if (!ctx.mail->CheckRollover()) {
      in->Close();
      return FailedUnmailed(kMailNotOpened);
    }
    if (!BuildPartMessage(job, part, message)) {
      in->Close();
      return Failed(kFileNotFound);
    }
    if (!lock.Take()) {
      in->Close();
      return FailedUnmailed(kMailNotOpened);
    }
    AppendResult appended = ctx.mail->Append(message);
    if (appended != AppendResult::kOk) {
      in->Close();
      return FailedUnmailed(appended == AppendResult::kOpenFailed ? kMailNotOpened
                                                                  : kMailWriteError);
    }
  }
  in->Close();
  std::fputs("\nEncoding successful!", stdout);
  return 0;
}

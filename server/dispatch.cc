#include "server/dispatch.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "codec/code_format.h"
#include "codec/correction_apply.h"
#include "codec/encoder.h"
#include "common/dos_file.h"
#include "common/file_names.h"
#include "common/text_line.h"

namespace {

// Pieces in which a message is copied when it cannot be renamed.
constexpr size_t kCopyPiece = 79;

// The first download directory, in the configured order, that holds the
// requested file.
std::string FindRequestedFile(const Request& request, const ServerConfig& config) {
  for (const std::string& dir : config.searchDirs) {
    std::string candidate = dir + request.subDir + request.name + request.ext;
    if (DosExists(candidate) && !DosIsDirectory(candidate)) return candidate;
  }
  return {};
}

// Answers an error report from the original in the first download directory
// that holds a file of the reported name, size and time stamp. The report
// lies in the current directory as KOVWORK.ERR while it is answered.
ResultCode AnswerErrorReport(const std::string& path, const Request& request,
                             const ServerConfig& config, const CodecContext& ctx) {
  const std::string work(kWorkReportName);
  if (DosExists(work)) DosDelete(work);
  DosRename(path, work);  // on failure the codec cannot open it, and says so
  for (const std::string& dir : config.searchDirs) {
    const std::string fileDir = dir + request.subDir;
    auto original =
        DosFile::Open(fileDir + request.reportedName, OpenMode::kRead, FileKind::kBinary);
    if (!original) continue;
    std::optional<int64_t> length = original->Length();
    std::optional<uint32_t> stamp = original->TimeStamp();
    original->Close();
    if (length && stamp && *length == request.reportedSize &&
        *stamp == request.reportedTime) {
      ResultCode result =
          EncodeFile(work, kPartSize, fileDir.c_str(), request.partWanted, ctx);
      DosDelete(work);
      return result;
    }
  }
  DosDelete(work);
  return Failed(kFileNotFound);
}

}  // namespace

CodecContext MakeCodecContext(const Request& request, const ServerConfig& config,
                              MailSink& mail, std::string& reportText) {
  CodecContext ctx;
  ctx.replyType = request.replyType;
  ctx.replyCall = request.replyCall;
  ctx.replyBbs = request.replyBbs;
  ctx.bbsCall = config.bbsCall;
  ctx.subDir = request.subDir;
  ctx.workDir = config.workDir;
  ctx.convertedDir = config.convertedDir;
  ctx.importFile = config.mailPath;
  ctx.errorReportLimit = config.errorReportLimit;
  ctx.maxOriginalSize = config.maxOriginalSize;
  ctx.reportText = &reportText;
  ctx.mail = &mail;
  return ctx;
}

Outcome DispatchRequest(const std::string& path, const Request& request,
                        const ServerConfig& config, MailSink& mail,
                        std::string& reportText) {
  const CodecContext ctx = MakeCodecContext(request, config, mail, reportText);
  switch (request.kind) {
    case RequestKind::CodePart:
      return CollectParts(path, request, config, ctx);
    case RequestKind::Correction: {
      if (StageMessage(path, config.workDir, request.name, request.ext) != 0)
        return Outcome::EndRun(kStagingFailedStatus);
      return Outcome::Of(
          ApplyCorrection(config.workDir + request.name + request.ext, ctx));
    }
    case RequestKind::ErrorReport:
      return Outcome::Of(AnswerErrorReport(path, request, config, ctx));
    case RequestKind::FileRequest:
      break;
  }
  std::string found = FindRequestedFile(request, config);
  if (found.empty()) return Outcome::Of(Failed(kFileNotFound));
  return Outcome::Of(EncodeFile(found, kPartSize, nullptr, request.partWanted, ctx));
}

int StageMessage(const std::string& path, const std::string& workDir,
                 std::string_view name, std::string_view ext) {
  std::string target = workDir + std::string(name) + std::string(ext);
  if (DosExists(target)) DosDelete(target);
  if (DosRename(path, target)) return 0;

  // Another drive: copy the text, the message file stays where it was.
  auto in = DosFile::Open(path, OpenMode::kRead, FileKind::kText);
  if (!in) return -1;
  auto out = DosFile::Open(target, OpenMode::kWrite, FileKind::kText);
  if (!out) {
    in->Close();
    PrintResult(kWriteError);
    return -1;
  }
  std::string piece;
  bool ok = true;
  for (;;) {
    PieceEnd end = ReadTextPiece(*in, kCopyPiece, piece);
    if (end == PieceEnd::kError) ok = false;
    if (!piece.empty() && !out->Write(piece)) ok = false;
    if (!ok || end == PieceEnd::kNone || end == PieceEnd::kEndOfFile ||
        end == PieceEnd::kError) {
      break;
    }
  }
  in->Close();
  if (!out->Close()) ok = false;
  if (!ok) {
    DosDelete(target);  // never leave half a message to be decoded
    PrintResult(kWriteError);
    return -1;
  }
  return 0;
}

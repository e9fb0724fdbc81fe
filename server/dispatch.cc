#include "server/dispatch.h"

#include <cstdio>
#include <memory>
#include <string>

#include "codec/code_format.h"
#include "codec/encoder.h"
#include "common/dos_file.h"
#include "common/text_line.h"
#include "server/mail.h"
#include "server/pending.h"
#include "server/request.h"
#include "server/server_config.h"

namespace {

// Pieces in which a message is copied when it cannot be renamed.
constexpr size_t kCopyPiece = 79;

// The first download directory, in the configured order, that holds the
// requested file.
std::string FindRequestedFile() {
  for (const std::string& dir : g_config.searchDirs) {
    std::string candidate = dir + g_request.subDir + g_request.name + g_request.ext;
    if (DosExists(candidate) && !DosIsDirectory(candidate)) return candidate;
  }
  return {};
}

}  // namespace

CodecContext MakeCodecContext() {
  CodecContext ctx;
  ctx.replyType = g_request.replyType;
  ctx.replyCall = g_request.replyCall;
  ctx.replyBbs = g_request.replyBbs;
  ctx.bbsCall = g_config.bbsCall;
  ctx.subDir = g_request.subDir;
  ctx.workDir = g_config.workDir;
  ctx.convertedDir = g_config.convertedDir;
  ctx.errorReportLimit = g_config.errorReportLimit;
  ctx.maxOriginalSize = g_config.maxOriginalSize;
  ctx.reportText = &g_reportText;
  ctx.currentMailFile = &g_currentMailFile;
  ctx.checkMailRollover = CheckMailRollover;
  ctx.mailPath = g_config.mailPath;
  return ctx;
}

ResultCode DispatchRequest(const std::string& path) {
  switch (g_request.kind) {
    case RequestKind::CodePart:
      return CollectParts(path);
    case RequestKind::Correction:
      NotBuilt("ApplyCorrection");
    case RequestKind::ErrorReport:
      NotBuilt("Answering an error report");
    case RequestKind::FileRequest:
      break;
  }
  std::string found = FindRequestedFile();
  if (found.empty()) {
    PrintResult(2);
    return 2;
  }
  return EncodeFile(found, kPartSize, nullptr, g_request.partWanted, MakeCodecContext());
}

int StageMessage(const std::string& path, std::string_view name, std::string_view ext) {
  std::string target = g_config.workDir + std::string(name) + std::string(ext);
  if (DosExists(target)) DosDelete(target);
  if (DosRename(path, target)) return 0;

  // Another drive: copy the text, the message file stays where it was.
  auto in = DosFile::Open(path, OpenMode::kRead, FileKind::kText);
  if (!in) return -1;
  auto out = DosFile::Open(target, OpenMode::kWrite, FileKind::kText);
  if (!out) {
    in->Close();
    PrintResult(1);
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
    PrintResult(1);
    return -1;
  }
  return 0;
}

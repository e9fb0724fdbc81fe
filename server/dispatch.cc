#include "server/dispatch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/code_format.h"
#include "codec/correction_apply.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/name_listing.h"
#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "common/text_line.h"

namespace {

// Pieces in which a message is copied when it cannot be renamed.
constexpr size_t kCopyPiece = 79;

// A download directory may hold more files than are worth listing in
// memory: a name is looked up there by its spellings first (as written, all
// upper case, all lower case), and only then by one read of the directory
// that keeps nothing but the match. The sub-directory of the request is
// one of these directories too.
void LookUpBySpellings(const std::string& dir, const std::string& subDir) {
  DosSpellingsFirst(dir);
  if (!subDir.empty()) DosSpellingsFirst(dir + subDir);
}

// The first download directory, in the configured order, that holds the
// requested file.
std::string FindRequestedFile(const Request& request, const ServerConfig& config) {
  for (const std::string& dir : config.searchDirs) {
    LookUpBySpellings(dir, request.subDir);
    std::string candidate = dir + request.subDir + request.name + request.ext;
    if (DosExists(candidate) && !DosIsDirectory(candidate)) return candidate;
  }
  return {};
}

// The download directories (with the request's sub-directory) that hold a
// file of the reported name: the first whose file has the reported size and
// time stamp, and, for a report without a stamp, those whose files have the
// reported size, each file once.
struct OriginalSearch {
  std::optional<std::string> exact;
  std::vector<std::string> sameSize;
};

OriginalSearch FindOriginal(const Request& request, const ServerConfig& config) {
  OriginalSearch found;
  const bool sizeOnly = request.reportedTime == 0 && request.reportedSize != 0;
  std::vector<DosFileId> seen;
  for (const std::string& dir : config.searchDirs) {
    LookUpBySpellings(dir, request.subDir);
    const std::string fileDir = dir + request.subDir;
    auto original =
        DosFile::Open(fileDir + request.reportedName, OpenMode::kRead, FileKind::kBinary);
    if (!original) continue;
    std::optional<int64_t> length = original->Length();
    std::optional<uint32_t> stamp = DosGetTimeStamp(*original);
    const bool sameSize = length && *length == request.reportedSize;
    if (sameSize && stamp && *stamp == request.reportedTime) {
      original->Close();
      found.exact = fileDir;
      return found;
    }
    // A directory named twice holds one file, not two; a file that cannot
    // tell which it is counts as another.
    std::optional<DosFileId> id =
        sameSize && sizeOnly ? original->Identity() : std::nullopt;
    original->Close();
    if (!sameSize || !sizeOnly) continue;
    if (id) {
      if (std::find(seen.begin(), seen.end(), *id) != seen.end()) continue;
      seen.push_back(*id);
    }
    found.sameSize.push_back(fileDir);
  }
  return found;
}

// What the sysop learns when a report without a time stamp was answered from
// the one file of its name and size.
std::string MatchedBySizeText(const Request& request, const std::string& fileDir) {
  std::string text = "\n" + UpperAscii(request.reportedName) +
                     ": error report without time stamp,\nanswered from " + fileDir +
                     request.reportedName + " (the one file of its name and size).\n";
  if (text.size() > kReportTextMax) {
    text.resize(kReportTextMax - 1);
    text += "\n";
  }
  return text;
}

// Answers an error report from the original in the first download directory
// that holds a file of the reported name, size and time stamp. A report
// without a stamp (its receiver lost every stop line) but with a size is
// answered from the one file of that name and size, when there is exactly
// one. The report lies in the current directory as KOVWORK.ERR while it is
// answered.
ResultCode AnswerErrorReport(const std::string& path, const Request& request,
                             const ServerConfig& config, const CodecContext& ctx) {
  const std::string work(kWorkReportName);
  if (DosExists(work)) DosDelete(work);
  DosRename(path, work);  // on failure the codec cannot open it, and says so
  OriginalSearch found = FindOriginal(request, config);
  const bool bySize = !found.exact && found.sameSize.size() == 1;
  if (!found.exact && !bySize) {
    DosDelete(work);
    return Failed(kFileNotFound);
  }
  const std::string fileDir = bySize ? found.sameSize.front() : *found.exact;
  ResultCode result = EncodeFile(work, kPartSize, fileDir.c_str(), request.partWanted, ctx);
  DosDelete(work);
  if (bySize && result == kNoErrors && ctx.reportText != nullptr)
    *ctx.reportText = MatchedBySizeText(request, fileDir);
  return result;
}

}  // namespace

CodecContext MakeCodecContext(const Request& request, const ServerConfig& config,
                              MailSink& mail, std::string& reportText, CodecDone* done) {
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
  ctx.done = done;
  return ctx;
}

Outcome DispatchRequest(const std::string& path, const Request& request,
                        const ServerConfig& config, MailSink& mail,
                        std::string& reportText, CodecDone* done) {
  const CodecContext ctx = MakeCodecContext(request, config, mail, reportText, done);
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

Outcome CollectParts(const std::string& path, const Request& request,
                     const ServerConfig& config, const CodecContext& ctx) {
  const std::string& work = config.workDir;
  if (StageMessage(path, work, request.name, request.ext) != 0) {
    return Outcome::EndRun(kStagingFailedStatus);
  }
  CodecDone* done = ctx.done;
  if (done) done->staged = work + request.name + request.ext;
  if (DosNameEqual(request.ext, kSinglePartExt))
    return Outcome::Of(DecodeFile(work + request.name + request.ext, ctx));

  // Each part is found whatever the case its name was staged in, all from
  // one listing of the directory. Only the log wants every part awaited.
  const NameListing staged(work, StemFilesPattern(request.name));
  std::vector<int> awaited;
  for (int part = 1; part <= request.partTotal; ++part) {
    if (staged.Has(request.name + PartExtension(part))) continue;
    if (!done) return Outcome::Of(kNoErrors);
    awaited.push_back(part);
  }
  if (done) {
    done->stagedPart = static_cast<int>(std::strtol(request.ext.c_str() + 2, nullptr, 16));
    done->stagedOf = request.partTotal;
    done->awaited = awaited;
  }
  if (!awaited.empty()) return Outcome::Of(kNoErrors);
  return Outcome::Of(DecodeFile(work + request.name + PartExtension(1), ctx));
}

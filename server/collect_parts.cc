// Code parts: staged one per run, decoded once the file's last part arrives.
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/decoder.h"
#include "codec/name_listing.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "server/dispatch.h"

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

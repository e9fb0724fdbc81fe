#include "codec/finishing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codec/name_listing.h"
#include "codec/progress.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"

namespace {

void Report(const CodecContext& ctx, const std::string& text) {
  if (ctx.reportText) *ctx.reportText = text;
  std::fputs(text.c_str(), stdout);
}

// Copies |from| to the new file |to|, created without following a link; a
// file of that name left by a copy that was cut short is replaced. False on
// any failure, leaving no |to| behind.
enum class CopyResult { kOk, kOpenFailed, kFailed };
CopyResult CopyFile(const std::string& from, const std::string& to) {
  auto in = DosFile::Open(from, OpenMode::kRead, FileKind::kBinary);
  if (!in) return CopyResult::kOpenFailed;
  auto out = DosFile::CreateNew(to, FileKind::kBinary);
  if (!out && DosErrno() == EEXIST && DosDelete(to))
    out = DosFile::CreateNew(to, FileKind::kBinary);
  if (!out) {
    in->Close();
    return CopyResult::kOpenFailed;
  }
  char block[kStreamBuffer];
  bool ok = true;
  for (;;) {
    size_t got = in->Read(block, sizeof block);
    if (got > 0 && !out->Write(block, got)) ok = false;
    if (!ok || got < sizeof block) break;
  }
  if (in->Error()) ok = false;
  in->Close();
  if (!out->Close()) ok = false;
  if (ok) return CopyResult::kOk;
  DosDelete(to);
  return CopyResult::kFailed;
}

// Whether the files |a| and |b| hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b) {
  auto inA = DosFile::Open(a, OpenMode::kRead, FileKind::kBinary);
  auto inB = DosFile::Open(b, OpenMode::kRead, FileKind::kBinary);
  if (!inA || !inB) return false;
  char blockA[kStreamBuffer], blockB[kStreamBuffer];
  for (;;) {
    size_t gotA = inA->Read(blockA, sizeof blockA);
    size_t gotB = inB->Read(blockB, sizeof blockB);
    if (gotA != gotB || std::memcmp(blockA, blockB, gotA) != 0) return false;
    if (gotA < sizeof blockA) return !inA->Error() && !inB->Error();
  }
}

// Moves |metaPath| to |converted| on another file system: a copy under a
// temporary name in |convertedDir|, renamed into place once it is complete,
// so that a run cut short leaves no file that looks finished. The metafile
// goes once the copy stands; a name found taken is never replaced.
enum class Placing { kPlaced, kExists, kOpenFailed, kFailed };
Placing CopyIntoPlace(const std::string& metaPath, const std::string& converted,
                      const std::string& convertedDir) {
  const std::string temp = CopyTempPath(convertedDir);
  switch (CopyFile(metaPath, temp)) {
    case CopyResult::kOk:
      break;
    case CopyResult::kOpenFailed:
      return Placing::kOpenFailed;
    case CopyResult::kFailed:
      return Placing::kFailed;
  }
  if (DosRenameNoReplace(temp, converted)) {
    DosDelete(metaPath);
    return Placing::kPlaced;
  }
  const bool exists = DosErrno() == EEXIST;
  DosDelete(temp);
  return exists ? Placing::kExists : Placing::kFailed;
}

}  // namespace

MoveResult UnableToRename(const std::string& name, const CodecContext& ctx) {
  Report(ctx, "\nUnable to rename .7MF file into '" + name + "'\n");
  return MoveResult::kNotRenamed;
}

bool AlreadyPlaced(const std::string& name, const std::string& metaPath,
                   const CodecContext& ctx) {
  if (DosNameEqual(ctx.workDir, ctx.convertedDir)) return false;
  const std::string converted = ctx.convertedDir + name;
  if (!DosExists(converted) || !SameBytes(metaPath, converted)) return false;
  DosDelete(metaPath);
  return true;
}

MoveResult MoveToConverted(const std::string& name, const std::string& metaPath,
                           const CodecContext& ctx) {
  const std::string work = ctx.workDir + name;
  const std::string converted = ctx.convertedDir + name;
  // A file named like its own metafile has its name already.
  const bool named = DosNameEqual(work, metaPath);
  // The file given its name in the working directory (a file of that name
  // there is replaced). A decoded file never replaces the withheld error
  // reports.
  auto toWork = [&] {
    if (DosNameEqual(name, kErrorsBigName)) return false;
    if (named) return true;
    DosDelete(work);
    return DosRename(metaPath, work);
  };
  auto unableToRename = [&] { return UnableToRename(name, ctx); };
  auto placed = [&](const std::string& at, MoveResult result) {
    if (ctx.done) ctx.done->placedAt = at;
    return result;
  };
  if (DosNameEqual(ctx.workDir, ctx.convertedDir))
    return toWork() ? placed(work, MoveResult::kMoved) : unableToRename();
  if (DosNameEqual(name, kErrorsBigName)) return unableToRename();
  if (!named) DosDelete(work);
  std::fputs("\nMoving file to the converted directory.\n", stdout);
  // The metafile goes straight to its place, so that a run cut short never
  // leaves the finished file where nothing knows it for one. Where it
  // cannot be placed, it stays in the working directory under its name.
  auto stays = [&](const std::string& text) {
    if (!toWork()) return unableToRename();
    Report(ctx, text);
    return placed(work, MoveResult::kNotPlaced);
  };
  // Nothing in the converted directory is ever replaced: the moves refuse
  // an existing name, whatever the first look said.
  const std::string alreadyThere =
      "\nFile '" + name + "' already exist in the converted directory.\nFile was not moved.\n";
  if (DosExists(converted)) return stays(alreadyThere);
  if (DosRenameNoReplace(metaPath, converted)) return placed(converted, MoveResult::kMoved);
  if (DosErrno() == EEXIST) return stays(alreadyThere);
  switch (CopyIntoPlace(metaPath, converted, ctx.convertedDir)) {
    case Placing::kPlaced:
      return placed(converted, MoveResult::kMoved);
    case Placing::kExists:
      return stays(alreadyThere);
    case Placing::kOpenFailed:
      return stays("\nUnable to move '" + name + "' to the converted directory.\n");
    case Placing::kFailed:
      break;
  }
  return stays("\nError while moving '" + name + "' to the converted directory.\n");
}

void DeletePartFiles(std::string_view base, std::string_view dir,
                     std::initializer_list<std::string_view> extensions) {
  DeletePartFiles(base, dir, extensions, NameListing(dir, StemFilesPattern(base)), {});
}

void DeletePartFiles(std::string_view base, std::string_view dir,
                     std::initializer_list<std::string_view> extensions,
                     const NameListing& listing, std::string_view keep) {
  std::fputs("\n", stdout);
  bool any = false;
  int used = 0;
  for (std::string_view ext : extensions) {
    if (ext.empty() || ++used > 6) break;
    auto deleted = [&](const std::string& path) {
      std::string_view file = std::string_view(path).substr(dir.size());
      if (!keep.empty() && DosNameEqual(file, keep)) return true;  // passed over
      if (!listing.Delete(file)) return false;
      std::fputs("Deleting: ", stdout);
      std::fputs(path.c_str(), stdout);
      std::putchar('\r');
      FlushProgress();
      any = true;
      return true;
    };
    if (ext.size() == 3) {
      deleted(SingleFilePath(dir, base, ext));
      continue;
    }
    // The console line of each part, "Deleting: <path>\r", made once: only
    // the two digits of the number change from part to part.
    std::string line = "Deleting: " + NumberedFilePath(dir, base, ext, 0) + '\r';
    if (line.find('\0') != std::string::npos) {  // printed only up to the NUL
      for (int n = 1; n <= 255 && deleted(NumberedFilePath(dir, base, ext, n)); ++n) {
      }
      continue;
    }
    const size_t fileAt = std::strlen("Deleting: ") + dir.size();
    const size_t digitsAt = line.size() - 3;
    for (int n = 1; n <= 255; ++n) {
      constexpr char kDigits[] = "0123456789abcdef";
      line[digitsAt] = kDigits[n >> 4];
      line[digitsAt + 1] = kDigits[n & 0xF];
      std::string_view file(line.data() + fileAt, line.size() - 1 - fileAt);
      if (!keep.empty() && DosNameEqual(file, keep)) continue;  // passed over
      if (!listing.Delete(file)) break;
      PutConsole(line);
      FlushProgress();
      any = true;
    }
  }
  if (any) std::fputs("\n", stdout);
}

void CloseAndDiscard(std::unique_ptr<DosFile>& in, std::unique_ptr<DosFile>& out,
                     const std::string& metaPath) {
  if (out) {
    out->Close();
    out.reset();
  }
  if (in) {
    in->Close();
    in.reset();
  }
  if (!metaPath.empty()) DosDelete(metaPath);
}

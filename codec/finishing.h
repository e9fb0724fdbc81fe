// The end of a decode or a correction: the finished file moved into the
// converted directory, the parts and reports of a file deleted, a failed
// decode abandoned.
#ifndef CODEC_FINISHING_H_
#define CODEC_FINISHING_H_

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "codec/codec_context.h"
#include "common/result_code.h"

class DosFile;
class NameListing;

// What MoveToConverted did. A decode or a correction that moved its file
// ends with ResultOf it: kNotRenamed is the result -1, kNotPlaced -2.
enum class MoveResult : int16_t {
  // The file has its name in the converted directory (in the working
  // directory where the two are the same).
  kMoved = 0,
  // The metafile could not be given the file's name.
  kNotRenamed = -1,
  // The file could not be placed in the converted directory.
  kNotPlaced = -2,
};

constexpr ResultCode ResultOf(MoveResult moved) { return static_cast<ResultCode>(moved); }

// Moves the complete metafile |metaPath| into ctx.convertedDir as |name|,
// by a rename, or by a copy when a rename cannot (another file system); a
// file of that name in ctx.workDir is deleted. Where the two directories are
// the same, the metafile is renamed to |name| there. A run cut short leaves
// the file as the metafile or in its place, never under its name in the
// working directory. A file named ERRORS.BIG is never put in place of the
// withheld reports: it counts as a metafile that cannot be renamed. Where
// the file could not be placed in the converted directory (kNotPlaced), it
// is renamed to |name| in the working directory, and a failed copy leaves
// nothing behind in the converted directory. Failures leave their text in
// ctx.reportText and print it.
MoveResult MoveToConverted(const std::string& name, const std::string& metaPath,
                           const CodecContext& ctx);

// The failure of MoveToConverted when the metafile cannot be renamed: its
// text in ctx.reportText, printed. Returns kNotRenamed.
MoveResult UnableToRename(const std::string& name, const CodecContext& ctx);

// For a complete metafile that a run cut short left: whether the run's copy
// of it into ctx.convertedDir was put in place as |name| already (the file
// there holds the same bytes). The metafile is then deleted.
bool AlreadyPlaced(const std::string& name, const std::string& metaPath,
                   const CodecContext& ctx);

// Deletes "<dir><base>.<ext>" for each three-letter extension, and the
// numbered series "<dir><base>.<ext>NN" (NN = 01 ... ff, up to the first that
// cannot be deleted) for each shorter one. At most six extensions are used.
// Prints each file it deletes.
void DeletePartFiles(std::string_view base, std::string_view dir,
                     std::initializer_list<std::string_view> extensions);
// The same with the files of |dir| already listed in |listing| (a listing of
// at least "<base>.*" made since the files last changed), never deleting the
// file named |keep| (none when empty): a decoded file whose name looks like
// one of its own parts.
void DeletePartFiles(std::string_view base, std::string_view dir,
                     std::initializer_list<std::string_view> extensions,
                     const NameListing& listing, std::string_view keep);

// Closes |out|, then |in| (either may be empty), and deletes the metafile
// |metaPath| unless it is empty.
void CloseAndDiscard(std::unique_ptr<DosFile>& in, std::unique_ptr<DosFile>& out,
                     const std::string& metaPath);

#endif  // CODEC_FINISHING_H_

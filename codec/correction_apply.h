// Applying correction files to the metafile of a partly decoded file.
#ifndef CODEC_CORRECTION_APPLY_H_
#define CODEC_CORRECTION_APPLY_H_

#include <cstddef>
#include <string>

#include "codec/codec_context.h"
#include "common/result_code.h"

// The stream's buffer for a correction file: far more than any correction
// message of this system, so that the file is read from the disk once for
// the check of its seal and the reading of its pairs.
inline constexpr size_t kCorrectionBuffer = 65536;

// Writes the usable lines of the correction file |path| (staged in the
// working directory) into the metafile of its file, and for a .cor file also
// those of the continuations stem.c01, stem.c02, ... beside it, as far as
// they are present without a gap. A line is used only when it is still
// missing, lies inside the file and passes both checks of a code line (after
// a repair where one is needed) with the line number of its pair.
//
// Returns 0 when the file is complete (it is moved into the converted
// directory and its parts, reports and correction files are deleted); -16
// when lines are still missing (the metafile keeps a smaller index; nothing
// is mailed); 2, 7 or 17 for a correction file that is unusable; -23, -24,
// -26, -18 or -1 for failures that only the sysop hears of (the text is in
// ctx.reportText); or the failure of moving the file. A failure leaves the
// metafile's index as it was.
ResultCode ApplyCorrection(const std::string& path, const CodecContext& ctx);

#endif  // CODEC_CORRECTION_APPLY_H_

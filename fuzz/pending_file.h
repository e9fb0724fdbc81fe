// A file left partly decoded in a station, as the fuzz targets of error
// reports, correction files and metafiles need it: the original FOO.ZIP in
// download/, its parts decoded with lines missing, so that work/ holds its
// metafile, and the error report and correction messages that answer it.
#ifndef FUZZ_PENDING_FILE_H_
#define FUZZ_PENDING_FILE_H_

#include <string>
#include <vector>

#include "codec/codec_context.h"

class MemoryMailSink;

// The context of a codec run in a station in the current directory: work/,
// conv/, mail/MAIL.IN; messages go to |mail|, the sysop's text to
// |reportText|.
CodecContext FuzzCodecContext(MemoryMailSink* mail, std::string* reportText);

struct PendingFile {
  std::string report;                    // the error report, CR LF line ends
  std::string metafile;                  // the bytes of work/foo.7mf
  std::vector<std::string> corrections;  // FOO.COR, foo.c01, ... CR LF line ends
};

// Builds the pending file FOO.ZIP (|size| bytes, lines |missing| lost on the
// way) in the station in the current directory, answers its error report,
// and returns what was made; work/, mail/ and conv/ are emptied again, and
// download/foo.zip stays. False when a step did not go as it should.
bool MakePendingFile(int size, const std::vector<int>& missing, PendingFile* out);

#endif  // FUZZ_PENDING_FILE_H_

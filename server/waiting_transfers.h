// What waits in the working directory: the parts of files that are not all
// there yet, and the metafiles of files that lack lines. Files are read only
// as far as their formats define them; a file that cannot be read so is
// passed over. For kovran --status and for DELETIME's line in the log.
#ifndef SERVER_WAITING_TRANSFERS_H_
#define SERVER_WAITING_TRANSFERS_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct WaitingTransfer {
  enum class Kind { kParts, kPartsKept, kMetafile };
  Kind kind = Kind::kParts;
  // The stem as the first part file writes it, or the metafile's name.
  std::string name;
  int partsHere = 0;
  int partTotal = 0;              // by a part's header; 0 when none reads
  std::vector<int> missingParts;  // known only with partTotal
  int32_t missingLines = 0;       // of a metafile
  time_t changed = 0;             // the newest part's time, or the metafile's
};

// The waiting transfers among |names| (the files of |workDir|, which ends
// in a separator): the groups of parts (.p01 ... .pff, not .7pl) by stem in
// the order of their upper-case stems, then the metafiles with an index
// that the correction would accept, in the order of |names|.
std::vector<WaitingTransfer> FindWaitingTransfers(const std::string& workDir,
                                                  const std::vector<std::string>& names);

// What the transfer lacks and how long it has waited, after its name:
// "2 of 3 parts, missing part 2, newest 5 h old" (runs of missing parts as
// "2-4"), or for a metafile "3 lines missing, 2 days old".
std::string WaitingDetails(const WaitingTransfer& transfer, time_t now);

// "part 2", "parts 1 3-5": part numbers in order, runs as first-last.
std::string PartList(const std::vector<int>& parts);

// Nothing has come for the transfer for longer than a day.
bool WaitedOverADay(const WaitingTransfer& transfer, time_t now);

#endif  // SERVER_WAITING_TRANSFERS_H_

// The metafile of a partly decoded file: its in-memory record (MetaIndex),
// the run finder over the missing-line bitmap, the index written after the
// data, and the little-endian field routines.
//
// Layout of a metafile, numbers little-endian:
//   0       size bytes   the file's bytes, missing lines as zero bytes
//   size    12           "7PLUS-index\n"
//           len + 1      name, "\n"
//           len + 1      longName, "\n"
//           4            timestamp
//           2            linesPerPart
//           4            missingCount
//           8 per run    first missing line, line after the run
//           4            0xFFFFFFFF
//           4            size (the offset of the index)
#ifndef CODEC_METAFILE_H_
#define CODEC_METAFILE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class DosFile;

inline constexpr int kBitmapWords = 8160;
inline constexpr int32_t kBitmapLines = kBitmapWords * 16;  // 130,560
inline constexpr std::string_view kIndexMagic = "7PLUS-index\n";
inline constexpr uint32_t kRunListEnd = 0xFFFFFFFFu;
inline constexpr int kMaxMetaName = 12;
inline constexpr int kMaxMetaLongName = 256;

struct MetaIndex {
  std::string name;      // lower case, at most 12 characters
  std::string longName;  // at most 256; this system writes the same as name
  int32_t size = 0;
  uint32_t timestamp = 0;  // DOS date high, time low; 0 when unknown
  uint16_t linesPerPart = 0;
  // Bit g % 16 (least significant first) of word g / 16 is set when global
  // line g is missing.
  std::array<uint16_t, kBitmapWords> missingBitmap{};
  int32_t missingCount = 0;

  // Lines outside 0..kBitmapLines-1 are never missing and cannot be set.
  bool IsMissing(int32_t line) const {
    return line >= 0 && line < kBitmapLines &&
           ((missingBitmap[line >> 4] >> (line & 15)) & 1) != 0;
  }
  void SetMissing(int32_t line) {
    if (line >= 0 && line < kBitmapLines)
      missingBitmap[line >> 4] = static_cast<uint16_t>(missingBitmap[line >> 4] | (1u << (line & 15)));
  }
  void ClearMissing(int32_t line) {
    if (line >= 0 && line < kBitmapLines)
      missingBitmap[line >> 4] = static_cast<uint16_t>(missingBitmap[line >> 4] & ~(1u << (line & 15)));
  }
  void Clear();
};

// A maximal run of missing lines: |first| up to, not including, |end|.
struct MissingRun {
  int32_t first;
  int32_t end;
};

// The first run of missing lines at or after |from|, or false when there is
// none. Empty and full bitmap words are passed sixteen lines at a time.
bool NextMissingRun(const MetaIndex& index, int32_t from, MissingRun* run);

// The first |most| missing lines, in order.
std::vector<int32_t> FirstMissingLines(const MetaIndex& index, size_t most);

enum class MissingLinesMode { IndexMode, ListMode };

// IndexMode: |out| is the metafile open for update; writes the index at
// offset |index.size| and cuts the file right after it. ListMode: writes the
// text list of missing lines of an error report at the current position.
// Returns 0, or -1 (after printing "\nWrite error.\n") when the stream's
// error indicator is set at the end.
int WriteMissingLines(DosFile& out, const MetaIndex& index, MissingLinesMode mode);

// Reads the index of the metafile |in| (open for reading) into |index|: the
// offset in the last four bytes, "7PLUS-index\n", the names, the fields and
// the runs of missing lines. An index that is cut short, whose size field is
// not its own offset, whose name is no plain file name, whose lines per part
// are 0 or whose count differs from its runs is not recognised. Runs are
// set only as far as the bitmap reaches. Returns 0 with the stream at byte
// 0, or 24.
int ReadMetaIndex(DosFile& in, MetaIndex* index);

// The bytes WriteMissingLines writes, built in memory.
std::string MetaIndexBytes(const MetaIndex& index);
// The missing lines as the list of an error report: per part "%02X\n", then
// rows of up to 18 "%03X" line numbers, each part block ended by "FFF\n".
// |index.linesPerPart| must not be 0 (then only "FFF\n" is returned).
std::string MissingLinesList(const MetaIndex& index);

// Little-endian fields, least significant byte first. Put* append to the
// index built in memory, which WriteMissingLines writes whole; Get* read
// with Getc and report no error (the caller tests the stream).
void PutLE32(std::string* out, uint32_t value);
void PutLE16(std::string* out, uint16_t value);
uint32_t GetLE32(DosFile& in);
uint16_t GetLE16(DosFile& in);

#endif  // CODEC_METAFILE_H_

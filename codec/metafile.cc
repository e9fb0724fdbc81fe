/*
 * Stores and recovers the record of which lines of a partly decoded file are still missing.
 * WriteMissingLines puts the record behind the data as MetaIndexBytes builds it, or writes the
 * readable list from MissingLinesList; ReadMetaIndex goes the other way, finding the record
 * through the file's last four bytes and checking it before reporting success. Both written forms
 * walk the bitmap with NextMissingRun, passing each run's end as the next start. MetaIndexBytes
 * and ReadMetaIndex must keep the same field order.
 */
#include "codec/metafile.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>

#include "codec/line_io.h"
#include "common/dos_file.h"
#include "common/result_code.h"

void MetaIndex::Clear() {
  name.clear();
  longName.clear();
  size = 0;
  timestamp = 0;
  linesPerPart = 0;
  missingBitmap.fill(0);
  missingCount = 0;
}

bool NextMissingRun(const MetaIndex& index, int32_t from, MissingRun* run) {
  const auto& bitmap = index.missingBitmap;
  int32_t line = from < 0 ? 0 : from;
  while (line < kBitmapLines) {
    uint16_t word = bitmap[line >> 4];
    if ((word >> (line & 15)) & 1) break;
    line += ((line & 15) == 0 && word == 0) ? 16 : 1;
  }
  if (line >= kBitmapLines) return false;
  run->first = line;
  // The line found is known to be missing, so the first step needs no test. A run that reaches the
  // last bitmap line ends at kBitmapLines, from which the next search returns false.
  do {
    line += ((line & 15) == 0 && bitmap[line >> 4] == 0xFFFF) ? 16 : 1;
  } while (line < kBitmapLines && index.IsMissing(line));
  run->end = line;
  return true;
}

std::vector<int32_t> FirstMissingLines(const MetaIndex& index, size_t most) {
  std::vector<int32_t> lines;
  MissingRun run;
  for (int32_t from = 0; lines.size() < most && NextMissingRun(index, from, &run);
       from = run.end) {
    for (int32_t line = run.first; line < run.end && lines.size() < most; ++line)
      lines.push_back(line);
  }
  return lines;
}

void PutLE32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutLE16(std::string* out, uint16_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8));
}

uint32_t GetLE32(DosFile& in) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in.Getc() & 0xFF) << (8 * i);
  return value;
}

uint16_t GetLE16(DosFile& in) {
  uint16_t low = static_cast<uint16_t>(in.Getc() & 0xFF);
  uint16_t high = static_cast<uint16_t>(in.Getc() & 0xFF);
  return static_cast<uint16_t>(low | (high << 8));
}

namespace {

// Sets the bits of lines |first| up to, not including, |end|, as far as the
// bitmap reaches; whole words at once.
void SetMissingRun(MetaIndex* index, uint32_t first, uint32_t end) {
  if (end > static_cast<uint32_t>(kBitmapLines)) end = kBitmapLines;
  uint32_t line = first;
  while (line < end) {
    if ((line & 15) == 0 && end - line >= 16) {
      index->missingBitmap[line >> 4] = 0xFFFF;
      line += 16;
    } else {
      index->SetMissing(static_cast<int32_t>(line++));
    }
  }
}

bool IsPlainMetaName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string::npos;
}

// A line of at most |max| characters that ends in a line feed, without it.
bool ReadIndexLine(DosFile& in, int max, std::string* text) {
  char line[kMaxMetaLongName + 2];
  int len = ReadTextLine(line, max, in);
  // Text that fills max characters without a line feed is refused: with max 13, twelve letters
  // pass and thirteen do not.
  if (len < 1 || line[len - 1] != '\n') return false;
  text->assign(line, static_cast<size_t>(len - 1));
  return true;
}

}  // namespace

int ReadMetaIndex(DosFile& in, MetaIndex* index) {
  index->Clear();
  std::optional<int64_t> length = in.Length();
  if (!length || *length < 4 || !in.Seek(*length - 4, SEEK_SET)) return kBadMetaIndex;
  const uint32_t offset = GetLE32(in);
  // MetaIndex keeps the size as int32_t, so a larger offset is refused here and the later cast
  // cannot overflow.
  if (in.Eof() || in.Error() || offset > *length - 4 || offset > INT32_MAX ||
      !in.Seek(offset, SEEK_SET))
    return kBadMetaIndex;
  char magic[kIndexMagic.size() + 1];
  if (ReadTextLine(magic, static_cast<int>(kIndexMagic.size()), in) !=
          static_cast<int>(kIndexMagic.size()) ||
      std::memcmp(magic, kIndexMagic.data(), kIndexMagic.size()) != 0)
    return kBadMetaIndex;
  if (!ReadIndexLine(in, kMaxMetaName + 1, &index->name) ||
      !ReadIndexLine(in, kMaxMetaLongName + 1, &index->longName) ||
      !IsPlainMetaName(index->name))
    return kBadMetaIndex;
  index->timestamp = GetLE32(in);
  index->linesPerPart = GetLE16(in);
  index->missingCount = static_cast<int32_t>(GetLE32(in));
  for (;;) {
    uint32_t first = GetLE32(in);
    // GetLE32 has no failure value, so the stream is tested before the number is taken for a line
    // or the end mark.
    if (in.Eof() || in.Error()) return kBadMetaIndex;
    if (first == kRunListEnd) break;
    uint32_t end = GetLE32(in);
    if (in.Eof() || in.Error()) return kBadMetaIndex;
    SetMissingRun(index, first, end);
  }
  const uint32_t size = GetLE32(in);
  if (in.Eof() || in.Error() || size != offset || index->linesPerPart == 0)
    return kBadMetaIndex;
  index->size = static_cast<int32_t>(size);
  // Counting bits, not run lengths, counts overlapping runs once and lines past the bitmap not at
  // all.
  int32_t counted = 0;
  for (uint16_t word : index->missingBitmap) counted += std::popcount(word);
  if (counted != index->missingCount || !in.Seek(0, SEEK_SET)) return kBadMetaIndex;
  return 0;
}

std::string MetaIndexBytes(const MetaIndex& index) {
  std::string out(kIndexMagic);
  out += index.name;
  out += '\n';
  out += index.longName;
  out += '\n';
  PutLE32(&out, index.timestamp);
  PutLE16(&out, index.linesPerPart);
  PutLE32(&out, static_cast<uint32_t>(index.missingCount));
  MissingRun run;
  for (int32_t from = 0; NextMissingRun(index, from, &run); from = run.end) {
    PutLE32(&out, static_cast<uint32_t>(run.first));
    PutLE32(&out, static_cast<uint32_t>(run.end));
  }
  PutLE32(&out, kRunListEnd);
  // Must stay the last field, because ReadMetaIndex starts from the file's final four bytes.
  PutLE32(&out, static_cast<uint32_t>(index.size));
  return out;
}

std::string MissingLinesList(const MetaIndex& index) {
  std::string out;
  const int32_t perPart = index.linesPerPart;
  if (perPart == 0) return "FFF\n";
  char field[16];
  int32_t previousPart = -1;
  int inRow = 0;
  MissingRun run;
  for (int32_t from = 0; NextMissingRun(index, from, &run); from = run.end) {
    for (int32_t line = run.first; line < run.end; ++line) {
      int32_t part = line / perPart + 1;
      if (part != previousPart) {
        if (previousPart != -1) out += "FFF\n";
        std::snprintf(field, sizeof field, "%02X\n", static_cast<unsigned>(part));
        out += field;
        previousPart = part;
        inRow = 0;
      }
      std::snprintf(field, sizeof field, "%03X", static_cast<unsigned>(line % perPart));
      out += field;
      // A short last row ends in a space, so FFF follows on the same row; after exactly 18 numbers
      // it starts a new one.
      out += (++inRow % 18 == 0) ? '\n' : ' ';
    }
  }
  out += "FFF\n";
  return out;
}

int WriteMissingLines(DosFile& out, const MetaIndex& index, MissingLinesMode mode) {
  bool placed = true;
  if (mode == MissingLinesMode::IndexMode) {
    placed = out.Seek(index.size, SEEK_SET);
    if (placed) {
      const std::string bytes = MetaIndexBytes(index);
      PutByteChecked(bytes.data(), bytes.size(), out);
    }
    // Whatever stood after the new index (a longer, older one) must go, or
    // the offset in the last four bytes would point at stale data.
    placed = placed && out.Flush() && out.Truncate(out.Tell());
  } else {
    const std::string list = MissingLinesList(index);
    PutByteChecked(list.data(), list.size(), out);
  }
  if (!placed || out.Error()) return FailedUnmailed(kWriteError);
  return 0;
}

#include "server/waiting_transfers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

#include "codec/metafile.h"
#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "common/result_code.h"
#include "common/text_line.h"
#include "server/sysop_view.h"

namespace {

// A message line is read in pieces of this length; the 7PLUS header line
// is far shorter.
constexpr size_t kStatusPiece = 256;
// Where the header of a part stands: after the send line, the title, the
// forwarding lines and a body that is short for any part this system reads.
constexpr int kHeaderSearchLines = 400;
constexpr int kMaxPartCount = 255;
constexpr time_t kDay = 86400;

// The number of parts that the 7PLUS header of the part file |path| gives,
// or 0 when it has none that reads.
int PartCountOf(const std::string& path) {
  std::unique_ptr<DosFile> in = DosFile::Open(path, OpenMode::kRead, FileKind::kText);
  if (!in) return 0;
  std::string piece;
  int count = 0;
  for (int n = 0; n < kHeaderSearchLines && count == 0; ++n) {
    PieceEnd end = ReadTextPiece(*in, kStatusPiece, piece);
    if (end == PieceEnd::kNone || end == PieceEnd::kError) break;
    std::string upper = UpperAscii(UpToNul(piece));
    size_t at = upper.find(" GO_7+.");
    if (at == std::string::npos) continue;
    // Read 64 bits wide and cut to an int, as "%d" reads where long has 64
    // bits: the same numbers on every machine.
    long long wide[2] = {0, 0};
    const bool read = std::sscanf(upper.c_str() + at + 7, " %lld %*s %lld", &wide[0],
                                  &wide[1]) == 2;
    const int part = static_cast<int>(wide[0]), total = static_cast<int>(wide[1]);
    if (read && part >= 1 && total >= part && total <= kMaxPartCount) {
      count = total;
    }
  }
  in->Close();
  return count;
}

// The missing-line count from the index at the end of a metafile, or -1
// when the file holds no index that the correction would accept.
int32_t MissingCountOf(const std::string& path) {
  std::unique_ptr<DosFile> in = DosFile::Open(path, OpenMode::kRead, FileKind::kBinary);
  if (!in) return -1;
  MetaIndex index;
  const bool read = ReadMetaIndex(*in, &index) == kNoErrors;
  in->Close();
  return read ? index.missingCount : -1;
}

struct PartGroup {
  std::string firstName;  // the first part file's name, for the listing
  std::vector<std::string> paths;
  std::vector<int> numbers;
  time_t newest = 0;
};

// The part number of a ".pNN" extension.
int PartNumberOf(std::string_view ext) {
  return static_cast<int>(std::strtol(std::string(ext.substr(2)).c_str(), nullptr, 16));
}

WaitingTransfer FromGroup(const PartGroup& group) {
  WaitingTransfer t;
  t.name = std::string(NameStem(group.firstName));
  t.partsHere = static_cast<int>(group.paths.size());
  t.changed = group.newest;
  for (const std::string& path : group.paths) {
    if ((t.partTotal = PartCountOf(path)) != 0) break;
  }
  for (int part = 1; part <= t.partTotal; ++part) {
    if (std::find(group.numbers.begin(), group.numbers.end(), part) == group.numbers.end())
      t.missingParts.push_back(part);
  }
  // All parts there and still kept: they wait with a metafile for
  // corrections, or they could not be decoded.
  t.kind = t.partTotal > 0 && t.missingParts.empty() ? WaitingTransfer::Kind::kPartsKept
                                                     : WaitingTransfer::Kind::kParts;
  return t;
}

}  // namespace

std::vector<WaitingTransfer> FindWaitingTransfers(const std::string& workDir,
                                                  const std::vector<std::string>& names) {
  std::map<std::string, PartGroup> groups;  // by upper-case stem
  for (const std::string& name : names) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos ||
        KindOfExtension(name.substr(dot)) != NameKind::kCodePart ||
        DosNameEqual(name.substr(dot), kSinglePartExt)) {
      continue;
    }
    PartGroup& group = groups[UpperAscii(NameStem(name))];
    if (group.firstName.empty()) group.firstName = name;
    group.paths.push_back(workDir + name);
    group.numbers.push_back(PartNumberOf(name.substr(dot)));
    group.newest = std::max(group.newest, DosModTime(workDir + name).value_or(0));
  }
  std::vector<WaitingTransfer> waiting;
  for (const auto& [stem, group] : groups) waiting.push_back(FromGroup(group));
  for (const std::string& name : names) {
    if (!IsMetafileName(name)) continue;
    WaitingTransfer t;
    t.kind = WaitingTransfer::Kind::kMetafile;
    t.name = name;
    t.missingLines = MissingCountOf(workDir + name);
    if (t.missingLines < 0) continue;
    std::optional<time_t> changed = DosModTime(workDir + name);
    t.changed = changed.value_or(-1);
    waiting.push_back(t);
  }
  return waiting;
}

std::string WaitingDetails(const WaitingTransfer& t, time_t now) {
  if (t.kind == WaitingTransfer::Kind::kMetafile) {
    std::string text = std::to_string(t.missingLines) + " line" +
                       (t.missingLines == 1 ? "" : "s") + " missing, ";
    return text + (t.changed < 0 ? "age unknown" : AgeText(now - t.changed) + " old");
  }
  std::string text = std::to_string(t.partsHere) + " of " +
                     (t.partTotal > 0 ? std::to_string(t.partTotal) : "?") + " parts, ";
  if (!t.missingParts.empty()) text += "missing " + PartList(t.missingParts) + ", ";
  return text + "newest " + AgeText(now - t.changed) + " old";
}

bool WaitedOverADay(const WaitingTransfer& t, time_t now) {
  return t.changed >= 0 && now - t.changed > kDay;
}

std::string PartList(const std::vector<int>& parts) {
  std::string text = parts.size() == 1 ? "part" : "parts";
  for (size_t i = 0; i < parts.size();) {
    size_t j = i;
    while (j + 1 < parts.size() && parts[j + 1] == parts[j] + 1) ++j;
    text += " " + std::to_string(parts[i]);
    if (j > i) text += "-" + std::to_string(parts[j]);
    i = j + 1;
  }
  return text;
}

/*
 * Builds and recognises file names purely as text; nothing here looks at the disk. SingleFilePath
 * joins directory, base and extension, and NumberedFilePath adds two hex digits to that; the lock
 * and record names instead replace an extension through WithExtensionLike. IsReservedFileName
 * combines MailNumberOf, IsTransferExtension and the fixed names to decide which names a decoded
 * file may not take.
 */
#include "common/file_names.h"

#include <cstdio>

#include "common/ascii_case.h"
#include "common/dos_path.h"

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Appends the two lower-case hex digits of the byte |n|, as "%02x" does.
void AppendHexByte(std::string& out, unsigned n) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[(n >> 4) & 0xF];
  out += kDigits[n & 0xF];
}

// Whether a file "<stem>.<ext>" (|ext| in lower case) is one the station
// makes, reads or deletes for a transfer of the stem.
bool IsTransferExtension(std::string_view ext) {
  for (std::string_view single :
       {kOnePartExt, kMetafileExt, kFinishedExt, kCorrectionExt, kReportExt}) {
    if (ext == single) return true;
  }
  // The length test guards the indexing after it. Thus p01, c00 and e01 are a transfer's, while
  // p00, e02 and p1 are not.
  if (ext.size() != 3 || !IsHexDigit(ext[1]) || !IsHexDigit(ext[2])) return false;
  const std::string_view number = ext.substr(1);
  if (ext[0] == kPartsExt[0]) return number != "00";
  if (ext[0] == kContinuationsExt[0]) return true;  // .c00 is staged as well
  return ext[0] == kReportsExt[0] && number == "01";
}

}  // namespace

std::string PartExtension(int part) {
  std::string ext = ".";
  ext += kPartsExt;
  // Masking keeps two digits, so only 0 to 255 give names of their own: part 10 gives .p0a.
  AppendHexByte(ext, static_cast<unsigned>(part) & 0xFF);
  return ext;
}

std::string TitlePartExtension(int part, int partCount) {
  if (partCount == 1) return ".7PL";
  char ext[16];
  // %02X sets a minimum width and no maximum: part 10 gives .P0A, part 256 gives .P100.
  std::snprintf(ext, sizeof ext, ".P%02X", static_cast<unsigned>(part));
  return ext;
}

std::string PartName(std::string_view stem, int part, int partCount) {
  std::string name(stem);
  name += partCount <= 1 ? std::string(kSinglePartExt) : PartExtension(part);
  return name;
}

NameKind KindOfExtension(std::string_view ext) {
  std::string e = UpperAscii(ext);
  // The size includes the dot and is tested first, so e[2] and e[3] exist. A numbered .E01 falls
  // through to kOther; only .ERR counts as a report.
  bool twoHex = e.size() == 4 && IsHexDigit(e[2]) && IsHexDigit(e[3]);
  if (e == ".7PL" || (twoHex && e[1] == 'P')) return NameKind::kCodePart;
  if (e == ".ERR") return NameKind::kErrorReport;
  if (e == ".COR" || (twoHex && e[1] == 'C')) return NameKind::kCorrection;
  return NameKind::kOther;
}

std::string MetafilePath(std::string_view workDir, std::string_view base) {
  return SingleFilePath(workDir, base, kMetafileExt);
}

std::string FinishedPath(std::string_view workDir, std::string_view base) {
  return SingleFilePath(workDir, base, kFinishedExt);
}

bool IsMetafileName(std::string_view name) {
  // The last dot decides here, while NameStem stops at the first: a.b.7mf is a metafile name, yet
  // its stem is a.
  size_t dot = name.find_last_of('.');
  return dot != std::string_view::npos &&
         DosNameEqual(name.substr(dot + 1), kMetafileExt);
}

std::string StemFilesPattern(std::string_view stem) { return std::string(stem) + ".*"; }

std::string CorrectionFilesPattern(std::string_view stem) {
  // The pattern stem.c* also matches stem.cor, so one listing covers the first correction file and
  // its continuations.
  return SingleFilePath("", stem, kContinuationsExt) + "*";
}

std::string_view NameStem(std::string_view name) {
  size_t dot = name.find('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::string ReportFileName(std::string_view name) {
  return UpperAscii(NameStem(name)) + ".ERR";
}

std::string CorrectionFileName(std::string_view stem) {
  return UpperAscii(stem) + ".COR";
}

std::string ContinuationFileName(std::string_view stem, int n) {
  // The stem is lower-cased too: FILE with n 10 gives file.c0a.
  return LowerAscii(NumberedFilePath("", stem, kContinuationsExt, n));
}

std::string SingleFilePath(std::string_view dir, std::string_view base,
                           std::string_view ext) {
  // No separator is added, so dir must be empty or already end in one.
  std::string path(dir);
  path += base;
  path += '.';
  path += ext;
  return path;
}

std::string NumberedFilePath(std::string_view dir, std::string_view base,
                             std::string_view prefix, int n) {
  std::string path = SingleFilePath(dir, base, prefix);
  AppendHexByte(path, static_cast<unsigned>(n) & 0xFF);
  return path;
}

std::string NumberedMailName(int number) {
  // A search of the queue makes every name: three digits need no format.
  if (number >= 0 && number <= 999) {
    std::string name = "MAIL.000";
    name[5] = char('0' + number / 100);
    name[6] = char('0' + number / 10 % 10);
    name[7] = char('0' + number % 10);
    return name;
  }
  char name[24];
  std::snprintf(name, sizeof name, "MAIL.%03d", number);
  return name;
}

int MailNumberOf(std::string_view name) {
  if (name.size() < 6 || !DosNameEqual(name.substr(0, 5), "MAIL.")) return -1;
  int number = 0;
  for (char c : name.substr(5)) {
    // The test runs before the next digit is added, so number cannot overflow: MAIL.2011 is
    // refused at its last digit. MAIL.201 still returns 201, so a caller that cares for the range
    // must compare with kHighestMailNumber.
    if (c < '0' || c > '9' || number > kHighestMailNumber) return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

namespace {

// |path| with its extension replaced by |upper| (".LCK") when the
// extension's letters are all upper case, else by |lower|; |upper| appended
// when it has none.
std::string WithExtensionLike(std::string_view path, std::string_view upper,
                              std::string_view lower) {
  size_t sep = LastDosSeparator(path);
  size_t start = sep == std::string_view::npos ? 0 : sep + 1;
  size_t dot = path.find_last_of('.');
  // A dot before the last separator belongs to a directory's name, so the file itself has no
  // extension.
  if (dot == std::string_view::npos || dot < start)
    return std::string(path) + std::string(upper);
  // Digits and an empty extension count as upper case: feed.123 gets the upper form, feed.Out the
  // lower.
  bool isUpper = true;
  for (char c : path.substr(dot + 1)) {
    if (c >= 'a' && c <= 'z') isUpper = false;
  }
  return std::string(path.substr(0, dot)) + std::string(isUpper ? upper : lower);
}

// A name of the scanner's beside its output file: never the output file
// itself, also when that has the extension.
std::string BesideFeedOutput(std::string_view output, std::string_view upper,
                             std::string_view lower) {
  std::string path = WithExtensionLike(output, upper, lower);
  // An output named feed.flk would be its own record file, so the record goes to feed.flk.FLK.
  if (DosNameEqual(path, output)) path = std::string(output) + std::string(upper);
  return path;
}

}  // namespace

std::string LockPathFor(std::string_view path) {
  return WithExtensionLike(path, ".LCK", ".lck");
}

std::string FeedRecordPathFor(std::string_view outputPath) {
  return BesideFeedOutput(outputPath, ".FLK", ".flk");
}

std::string FeedRecordTempPathFor(std::string_view outputPath) {
  return BesideFeedOutput(outputPath, ".FTM", ".ftm");
}

bool IsLockName(std::string_view path) {
  return path.size() >= 4 && DosNameEqual(path.substr(path.size() - 4), ".LCK");
}

bool IsReservedFileName(std::string_view name, std::string_view importName) {
  if (IsFixedStationName(name) || (!importName.empty() && DosNameEqual(name, importName)))
    return true;
  int mail = MailNumberOf(name);
  if (mail >= 0 && mail <= kHighestMailNumber) return true;
  size_t last = name.find_last_of('.');
  if (last == std::string_view::npos) return false;
  std::string_view lastExt = name.substr(last);
  if (DosNameEqual(lastExt, ".LCK") || DosNameEqual(lastExt, kLockTempExt)) return true;
  // A transfer's file: a stem of 1 to 8 characters, one dot, an extension.
  size_t dot = name.find('.');
  // A name with two dots, an empty stem or a stem above 8 characters is no transfer's file. The
  // lock extensions were tested before this, since they count for any stem.
  if (dot != last || dot == 0 || dot > 8) return false;
  return IsTransferExtension(LowerAscii(name.substr(dot + 1)));
}

std::string LockTempPathFor(std::string_view lockPath, long pid) {
  size_t sep = LastDosSeparator(lockPath);
  std::string_view dir = sep == std::string_view::npos ? "" : lockPath.substr(0, sep + 1);
  char name[32];
  // 28 bits make at most seven hex digits, so with the K the stem keeps within 8 characters;
  // process 4660 gives K1234.
  std::snprintf(name, sizeof name, "K%lX", static_cast<unsigned long>(pid) & 0xFFFFFFFUL);
  return std::string(dir) + name + std::string(kLockTempExt);
}

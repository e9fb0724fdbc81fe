/*
 * Builds the paths of fixed-name files by putting a name directly behind its directory, and tells
 * whether a given name is one of those or a numbered message file. Nothing here touches the disk.
 */
#include "common/station_names.h"

#include <cstdio>

#include "common/ascii_case.h"
#include "common/dos_path.h"

namespace {

// Adds no separator: |dir| must bring its own, and an empty |dir| leaves the bare name.
std::string InDir(std::string_view dir, std::string_view name) {
  std::string path(dir);
  path += name;
  return path;
}

bool IsMessageFileName(std::string_view name) {
  // 2 + 6 + 4 = 12 characters. The length is tested first because substr(8) throws on a name
  // shorter than that.
  if (name.size() != 12 || !DosNameEqual(name.substr(0, 2), "M_") ||
      !DosNameEqual(name.substr(8), ".MES"))
    return false;
  for (char c : name.substr(2, 6)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string ErrorsBigPath(std::string_view workDir) {
  return InDir(workDir, kErrorsBigName);
}

std::string ErrorsNewPath(std::string_view workDir) {
  return InDir(workDir, kErrorsNewName);
}

std::string CopyTempPath(std::string_view convertedDir) {
  return InDir(convertedDir, kCopyTempName);
}

std::string DirmesPath(std::string_view dir, bool lowerCase) {
  return InDir(dir, lowerCase ? LowerAscii(kDirmesName) : std::string(kDirmesName));
}

std::string MessageFilePath(std::string_view messageDir, int32_t number, bool lowerCase) {
  char file[32];
  std::snprintf(file, sizeof file, "M_%06ld.MES", static_cast<long>(number % 1000000));
  // The last digit before the extension: the last of the six digits.
  size_t dot = std::string_view(file).rfind('.');
  std::string rest = "MAIL";
  // For message 42 the name is M_000042.MES and the directory MAIL2.
  rest += file[dot - 1];
  rest += DirSeparatorFor(messageDir);
  rest += file;
  // Only the part built here is put in lower case; |messageDir| keeps its letters, which matter
  // where file names are case-sensitive.
  return InDir(messageDir, lowerCase ? LowerAscii(rest) : rest);
}

bool IsFixedStationName(std::string_view name) {
  // The comparison ignores case, so the lower-case name for reading the feed state needs no entry
  // of its own.
  for (std::string_view fixed :
       {kConfigFileName, kWorkReportName, kExtractTempName, kCopyTempName, kErrorsBigName,
        kErrorsNewName, kFeedStateName, kFeedStateTempName, kInitSrvName,
        kMessageFilterName, kDirmesName}) {
    if (DosNameEqual(name, fixed)) return true;
  }
  return IsMessageFileName(name);
}

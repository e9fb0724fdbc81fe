/*
 * Builds the codec's file names by plain joining: no separator is added, so a directory must
 * already end in one, and an empty directory gives a bare name.
 */
#include "codec/file_names.h"

#include <cstdio>

#include "common/ascii_case.h"

std::string MetafilePath(std::string_view workDir, std::string_view base) {
  std::string path(workDir);
  path += base;
  path += ".7mf";
  return path;
}

std::string ErrorsBigPath(std::string_view workDir) {
  std::string path(workDir);
  path += kErrorsBigName;
  return path;
}

// The result points into |name| and lives no longer than it. "a.b.c" gives "a"; a leading dot
// gives an empty stem.
std::string_view NameStem(std::string_view name) {
  size_t dot = name.find('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::string ReportFileName(std::string_view name) {
  return UpperAscii(NameStem(name)) + ".ERR";
}

std::string SingleFilePath(std::string_view dir, std::string_view base, std::string_view ext) {
  std::string path(dir);
  path += base;
  path += '.';
  path += ext;
  return path;
}

std::string NumberedFilePath(std::string_view dir, std::string_view base,
                             std::string_view prefix, int n) {
  char digits[8];
  // The mask keeps two digits: 10 gives "0a", but 256 wraps to "00".
  std::snprintf(digits, sizeof digits, "%02x", n & 0xFF);
  std::string path = SingleFilePath(dir, base, prefix);
  path += digits;
  return path;
}

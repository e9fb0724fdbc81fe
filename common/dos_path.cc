/*
 * Splits, compares and wildcard-matches DOS paths as plain text, without touching the disk.
 * Splitting peels off a drive, then cuts the rest at the last separator and the last dot. Matching
 * divides pattern and name at their own last dots and compares the halves separately.
 */
#include "common/dos_path.h"

#include <algorithm>

#include "common/ascii_case.h"

size_t LastDosSeparator(std::string_view path) { return path.find_last_of("\\/"); }

char DirSeparatorFor(std::string_view path) {
  return path.find('/') != std::string_view::npos ? '/' : '\\';
}

void AppendDirSeparator(std::string& dir) {
  if (dir.empty() || !IsDosSeparator(dir.back())) dir += DirSeparatorFor(dir);
}

bool DosNameEqual(std::string_view a, std::string_view b) {
  // The size test must come first: std::equal reads as many bytes from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

DosPathParts SplitDosPath(std::string_view path) {
  DosPathParts parts;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    parts.drive = std::string(path.substr(0, 2));
    path.remove_prefix(2);
  }
  size_t sep = LastDosSeparator(path);
  std::string_view last = path;
  if (sep != std::string_view::npos) {
    parts.dir = std::string(path.substr(0, sep + 1));
    last = path.substr(sep + 1);
  }
  // The dot is looked for after the directory is cut off, so "DIR.D\NOEXT" has no extension.
  size_t dot = last.rfind('.');
  std::string_view name = last.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : last.substr(dot);
  parts.name = std::string(name.substr(0, 8));
  parts.ext = std::string(ext.substr(0, 4));
  // Tested after the cut: in "ABCDEFGHI*" the star is dropped and the flag stays false.
  parts.wildcard = parts.name.find_first_of("*?") != std::string::npos ||
                   parts.ext.find_first_of("*?") != std::string::npos;
  return parts;
}

namespace {

// Matches one part (name or extension) of a DOS wildcard.
bool MatchPart(std::string_view pattern, std::string_view text) {
  size_t i = 0;
  for (; i < pattern.size(); ++i) {
    char p = pattern[i];
    // Anything after a star in the same part is ignored, so "F*X" also matches "FRED".
    if (p == '*') return true;
    if (p == '?') {
      if (!text.empty()) text.remove_prefix(1);
      continue;
    }
    if (text.empty() || AsciiUpper(p) != AsciiUpper(text.front())) return false;
    text.remove_prefix(1);
  }
  return text.empty();
}

void SplitAtLastDot(std::string_view s, std::string_view& name, std::string_view& ext) {
  size_t dot = s.rfind('.');
  name = s.substr(0, dot);
  // Without its dot, so "FOO." and "FOO" split alike.
  ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
}

}  // namespace

bool DosPatternMatch(std::string_view pattern, std::string_view name) {
  std::string_view pName, pExt, fName, fExt;
  SplitAtLastDot(pattern, pName, pExt);
  SplitAtLastDot(name, fName, fExt);
  return MatchPart(pName, fName) && MatchPart(pExt, fExt);
}

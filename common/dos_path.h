// DOS path handling on text as the sysop wrote it. "/" and "\" are both
// separators everywhere; a path keeps the separators it was written with.
#ifndef COMMON_DOS_PATH_H_
#define COMMON_DOS_PATH_H_

#include <string>
#include <string_view>

inline bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }

// Position of the last separator, or std::string_view::npos.
size_t LastDosSeparator(std::string_view path);

// The separator to append to |path|: "/" when it contains a "/", else "\".
char DirSeparatorFor(std::string_view path);

// Appends DirSeparatorFor(dir) unless |dir| already ends in a separator.
void AppendDirSeparator(std::string& dir);

// Compares two DOS names (ASCII letters without regard to case).
bool DosNameEqual(std::string_view a, std::string_view b);

// Whether the DOS wildcard |pattern| matches the file |name|, letters
// without regard to case. Name and extension (from the last dot) are matched
// apart: "*" matches the rest of its part, "?" one character or nothing at
// the end of its part, so "*.*" matches every name, also one without a dot.
bool DosPatternMatch(std::string_view pattern, std::string_view name);

// A DOS path split into its pieces. The extension starts at the last dot of
// the last component; a longer name is cut to 8 characters and a longer
// extension to 4 with its dot.
struct DosPathParts {
  std::string drive;  // "C:" or empty
  std::string dir;    // up to and including the last separator
  std::string name;   // at most 8 characters
  std::string ext;    // at most 4 characters, with its dot
  bool wildcard = false;  // name or extension holds "*" or "?"
  bool empty() const { return drive.empty() && dir.empty() && name.empty() && ext.empty(); }
};
DosPathParts SplitDosPath(std::string_view path);

#endif  // COMMON_DOS_PATH_H_

#include "common/link_notes.h"

#include <cstdio>

#include "common/dos_file.h"

std::string RefusedLinkLine(std::string_view program, std::string_view path) {
  std::string line(program);
  line += ": ";
  line += path;
  line += " is a symbolic link, which is never followed: remove it, or put the file "
          "itself in its place\n";
  return line;
}

void PrintRefusedLinks(std::string_view program) {
  for (const std::string& path : DosRefusedLinks())
    std::fputs(RefusedLinkLine(program, path).c_str(), stderr);
}

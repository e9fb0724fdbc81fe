/*
 * Turns the list from DosRefusedLinks into lines on standard error, none when it is empty.
 */
#include "common/link_notes.h"

#include <cstdio>
#include <string>

#include "common/dos_file.h"

void PrintRefusedLinks(std::string_view program) {
  for (const std::string& path : DosRefusedLinks()) {
    // The precision bounds |program|, which need not end in a NUL.
    std::fprintf(stderr,
                 "%.*s: %s is a symbolic link, which is never followed: remove it, or put "
                 "the file itself in its place\n",
                 static_cast<int>(program.size()), program.data(), path.c_str());
  }
}

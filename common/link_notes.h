// What a program says on standard error of the symbolic links that its file
// layer refused to follow (DosRefusedLinks): one line for each, naming the
// link and what the sysop must change. Each program calls it once at its end.
#ifndef COMMON_LINK_NOTES_H_
#define COMMON_LINK_NOTES_H_

#include <string_view>

// Writes "<program>: <path> is a symbolic link, which is never followed:
// remove it, or put the file itself in its place" for every link refused so
// far.
void PrintRefusedLinks(std::string_view program);

#endif  // COMMON_LINK_NOTES_H_

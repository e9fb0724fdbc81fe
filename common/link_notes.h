// What a program says on standard error of the symbolic links that its file
// layer refused to follow (DosRefusedLinks): one line for each, naming the
// link and what the sysop must change. Each program calls it once at its end.
#ifndef COMMON_LINK_NOTES_H_
#define COMMON_LINK_NOTES_H_

#include <string>
#include <string_view>

// The line for the link |path|, met by |program|, ending in "\n".
std::string RefusedLinkLine(std::string_view program, std::string_view path);

// Writes RefusedLinkLine for every link refused so far on standard error.
void PrintRefusedLinks(std::string_view program);

#endif  // COMMON_LINK_NOTES_H_

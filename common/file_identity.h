// Which file on disk a name or an open stream stands for: the device and
// inode. A program that appends to a file that another program may delete
// after reading it uses this to notice, once it holds its lock, that the name
// now stands for a new file (or for none).
#ifndef COMMON_FILE_IDENTITY_H_
#define COMMON_FILE_IDENTITY_H_

#include <cstdint>
#include <optional>
#include <string_view>

class DosFile;

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file |file| has open; nullopt when its status cannot be taken. One
// call of FileOp::kLength for the fault seam.
std::optional<FileIdentity> OpenFileIdentity(DosFile& file);

// The file that |path| names now (symbolic links followed); nullopt when it
// names none. One call of FileOp::kExists for the fault seam.
std::optional<FileIdentity> PathIdentity(std::string_view path);

#endif  // COMMON_FILE_IDENTITY_H_

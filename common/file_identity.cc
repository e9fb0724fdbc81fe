/*
 * Reads device and inode with fstat for an open file or stat for a path, after asking the fault
 * seam whether the call must fail.
 */
#include "common/file_identity.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/dos_file.h"
#include "common/fault_seam.h"

bool DosFile::Identity(uint64_t* device, uint64_t* inode) {
  // A simulated failure sets errno, as a failed fstat would, and leaves both outputs unwritten.
  if (int error = TakeFault(FileOp::kLength, path_)) {
    errno = error;
    return false;
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  return true;
}

std::optional<FileIdentity> OpenFileIdentity(DosFile& file) {
  FileIdentity id;
  if (!file.Identity(&id.device, &id.inode)) return std::nullopt;
  return id;
}

std::optional<FileIdentity> PathIdentity(std::string_view path) {
  // A simulated failure looks the same to the caller as a name that does not exist.
  if (TakeFault(FileOp::kExists, path) != 0) return std::nullopt;
  struct stat st;
  if (::stat(HostPath(path).c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

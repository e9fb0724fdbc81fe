// The operations of the DOS file layer on names: status, rename, link,
// delete, time stamps, directories and their listings. The stream is in
// dos_file.cc, the resolution of names in host_path.cc.
#include "common/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/dir_listing.h"
#include "common/directory_reader.h"
#include "common/dos_path.h"
#include "common/dos_time.h"
#include "common/fault_seam.h"
#include "common/host_path.h"

using dos_layer::DirectoryHostPath;
using dos_layer::Fail;
using dos_layer::FailFromErrno;
using dos_layer::LiteralPath;
using dos_layer::OnHostPath;
using dos_layer::RetryPath;
using dos_layer::WithEndSeparator;
using dos_layer::WithoutDrive;

namespace {

// The status of |path|, one call of |op|; the host path it was taken of in
// |used| when not null.
bool StatPath(FileOp op, std::string_view path, struct stat* st,
              std::string* used = nullptr) {
  // A nonzero error from TakeFault stands for the failure of the whole operation and ends it
  // before the file system is asked.
  if (int error = TakeFault(op, path)) return Fail(error);
  // A status asks nothing of the kind of entry, so a directory named by a
  // separator at its end is tried as written too.
  std::string_view bare = WithoutDrive(path);
  // An empty |host| sends the path to HostPath below. That is the way taken when nothing is left
  // of |path| without its drive.
  std::string host =
      bare.empty() ? std::string() : WithEndSeparator(LiteralPath(bare), bare);
  if (host.empty()) {
    host = HostPath(path);
    if (::stat(host.c_str(), st) != 0) return FailFromErrno();
  } else if (::stat(host.c_str(), st) != 0) {
    // errno is saved at once because the work in RetryPath can overwrite it. RetryPath is given
    // the value, and the caller gets it when there is no second path to try.
    const int error = errno;
    std::string retry = RetryPath(path, host, error);
    if (retry.empty()) return Fail(error);
    host = std::move(retry);
    // From here on |st|, errno and |host| belong to the second path, so |used| names the path
    // whose status was returned.
    if (::stat(host.c_str(), st) != 0) return FailFromErrno();
  }
  if (used != nullptr) *used = std::move(host);
  return true;
}

// The status of the entry |path| itself, a symbolic link in its last
// component not followed; one call of |op|.
bool LinkStatus(FileOp op, std::string_view path, struct stat* st) {
  if (int error = TakeFault(op, path)) return Fail(error);
  std::string host;
  if (!OnHostPath(path, true, &host,
                  [&](const std::string& h) { return ::lstat(h.c_str(), st) == 0; }))
    return FailFromErrno();
  return true;
}

}  // namespace

bool DosExists(std::string_view path) {
  struct stat st;
  return StatPath(FileOp::kExists, path, &st);
}

bool DosIsDirectory(std::string_view path) {
  struct stat st;
  return StatPath(FileOp::kExists, path, &st) && S_ISDIR(st.st_mode);
}

// Tells "nothing there" from "cannot tell". ENOENT and ENOTDIR prove that the name does not exist;
// after another error, such as EACCES, the result is nullopt and must not be read as a free name.
// A symbolic link counts as kOther even when it leads to a plain file, because LinkStatus does not
// follow it.
std::optional<DosEntry> DosEntryOf(std::string_view path) {
  struct stat st;
  if (LinkStatus(FileOp::kExists, path, &st))
    return S_ISREG(st.st_mode) ? DosEntry::kPlainFile : DosEntry::kOther;
  if (DosErrno() == ENOENT || DosErrno() == ENOTDIR) return DosEntry::kNone;
  return std::nullopt;
}

bool DosIsWritable(std::string_view path) {
  struct stat st;
  std::string host;
  if (!StatPath(FileOp::kExists, path, &st, &host)) return false;
  // Making or removing entries in a directory takes search permission as well as write permission,
  // so W_OK alone would promise too much there.
  int wanted = S_ISDIR(st.st_mode) ? W_OK | X_OK : W_OK;
  return ::access(host.c_str(), wanted) == 0;
}

// An existing plain file under |to| is replaced, as rename(2) does; DosRenameNoReplace is the
// variant that refuses. The listing is told only after success, the removal first: when both paths
// are the same, the name is noted last as created and not as gone.
bool DosRename(std::string_view from, std::string_view to) {
  if (int error = TakeFault(FileOp::kRename, from, to)) return Fail(error);
  std::string hostFrom;
  std::string hostTo = HostPath(to);
  if (!OnHostPath(from, false, &hostFrom, [&](const std::string& host) {
        return ::rename(host.c_str(), hostTo.c_str()) == 0;
      }))
    return FailFromErrno();
  NoteRemoved(hostFrom);
  NoteCreated(hostTo, DT_UNKNOWN);  // a file or a directory
  return true;
}

bool DosRenameNoReplace(std::string_view from, std::string_view to) {
  if (int error = TakeFault(FileOp::kRename, from, to)) return Fail(error);
  std::string hostFrom;
  std::string hostTo = HostPath(to);
  bool moved = OnHostPath(from, false, &hostFrom, [&](const std::string& host) {
    // The kernel tests for the target and moves in one step, so no other process can create |to|
    // between a check and the rename.
    return ::renameat2(AT_FDCWD, host.c_str(), AT_FDCWD, hostTo.c_str(),
                       RENAME_NOREPLACE) == 0;
  });
  if (!moved) {
    // Only these two errors lead to the fallback; others, such as EEXIST for a taken name, are
    // final. The fallback needs |hostFrom| to hold the path tried although the call failed.
    if (errno != EINVAL && errno != ENOSYS) return FailFromErrno();
    // A file system without the flag: a link refuses an existing name too.
    if (::link(hostFrom.c_str(), hostTo.c_str()) != 0) return FailFromErrno();
    // If the old name cannot be removed, both names now lead to the file. The call still succeeds,
    // but the old name is then not noted as removed.
    moved = ::unlink(hostFrom.c_str()) == 0;
  }
  if (moved) NoteRemoved(hostFrom);
  NoteCreated(hostTo, DT_UNKNOWN);  // a file or a directory
  return true;
}

bool DosLink(std::string_view from, std::string_view to) {
  if (int error = TakeFault(FileOp::kLink, from, to)) return Fail(error);
  std::string hostFrom;
  std::string hostTo = HostPath(to);
  if (!OnHostPath(from, false, &hostFrom, [&](const std::string& host) {
        return ::link(host.c_str(), hostTo.c_str()) == 0;
      }))
    return FailFromErrno();
  NoteCreated(hostTo, DT_REG);
  return true;
}

// Inode numbers are unique only within one file system, so the device belongs to the identity. Two
// hard links to a file give equal ids, and so does a symbolic link with its target, since StatPath
// follows links.
std::optional<DosFileId> DosIdentity(std::string_view path) {
  struct stat st;
  if (!StatPath(FileOp::kIdentity, path, &st)) return std::nullopt;
  return DosFileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

bool DosDelete(std::string_view path) {
  if (int error = TakeFault(FileOp::kDelete, path)) return Fail(error);
  std::string host;
  if (!OnHostPath(path, true, &host,
                  [](const std::string& h) { return ::unlink(h.c_str()) == 0; }))
    return FailFromErrno();
  NoteRemoved(host);
  return true;
}

bool DosDirectory::Delete(std::string_view name) const {
  // DosDelete takes the fault itself, so this return must come before TakeFault below, or one
  // delete would take two.
  if (fd_ < 0) return DosDelete(PathOf(name));
  const std::string path = PathOf(name);
  if (int error = TakeFault(FileOp::kDelete, path)) return Fail(error);
  std::string host = host_ + std::string(name);
  // The pointer skips the directory part and leaves the name relative to |fd_|: with |host_|
  // "a/b/" and the name "X.TXT", it points 4 characters in, at "X.TXT". If that fails for whatever
  // reason, the full path is tried through OnHostPath, and its errno is the one reported.
  if (::unlinkat(fd_, host.c_str() + host_.size(), 0) != 0 &&
      !OnHostPath(path, true, &host,
                  [](const std::string& h) { return ::unlink(h.c_str()) == 0; }))
    return FailFromErrno();
  NoteRemoved(host);
  return true;
}

std::optional<int64_t> DosFileLength(std::string_view path) {
  struct stat st;
  if (!StatPath(FileOp::kLength, path, &st)) return std::nullopt;
  return int64_t(st.st_size);
}

std::optional<time_t> DosModTime(std::string_view path) {
  struct stat st;
  if (!StatPath(FileOp::kGetTime, path, &st)) return std::nullopt;
  return st.st_mtime;
}

std::optional<time_t> DosPlainFileModTime(std::string_view path) {
  struct stat st;
  if (!LinkStatus(FileOp::kGetTime, path, &st) || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_mtime;
}

bool DosSetTimeStamp(std::string_view path, uint32_t stamp) {
  if (int error = TakeFault(FileOp::kSetTime, path)) return Fail(error);
  struct timespec times[2];
  // Access and modification time both get the stamp, whole seconds only.
  times[0].tv_sec = times[1].tv_sec = UnpackDosTime(stamp);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  std::string host;
  if (!OnHostPath(path, true, &host, [&](const std::string& h) {
        return ::utimensat(AT_FDCWD, h.c_str(), times, 0) == 0;
      }))
    return FailFromErrno();
  return true;
}

bool DosMakeDirectory(std::string_view path) {
  if (int error = TakeFault(FileOp::kMakeDir, path)) return Fail(error);
  std::string host = HostPath(path);
  // Only the last component is made: a missing parent or an existing name is an error. The umask
  // narrows the mode 0777.
  if (::mkdir(host.c_str(), 0777) != 0) return FailFromErrno();
  NoteCreated(host, DT_DIR);
  return true;
}

std::optional<std::vector<std::string>> DosFindFiles(std::string_view dir,
                                                     std::string_view pattern) {
  std::optional<std::vector<std::string>> names = DosFindFilesInAnyOrder(dir, pattern);
  // Sorts by byte value, so capitals come before small letters: "B.TXT" stands before "a.txt".
  if (names) std::sort(names->begin(), names->end());
  return names;
}

// Takes candidates from the listing when FindListed answers, otherwise from the directory itself,
// then keeps plain files and links to them. No match gives an empty vector; nullopt means that the
// search failed.
std::optional<std::vector<std::string>> DosFindFilesInAnyOrder(std::string_view dir,
                                                               std::string_view pattern) {
  if (int error = TakeFault(FileOp::kFindFiles, dir)) {
    Fail(error);
    return std::nullopt;
  }
  struct stat st;
  bool known = false;
  std::string host = DirectoryHostPath(dir, &st, &known);
  std::vector<ListedEntry> entries;
  if (!FindListed(host, pattern, &entries, known ? &st : nullptr)) {
    DirectoryReader d(host);
    // Only names that begin with the pattern's plain characters can match:
    // a directory of many other names costs a compare per name.
    const std::string_view prefix = pattern.substr(0, pattern.find_first_of("*?."));
    std::string_view name;
    unsigned char type;
    while (d.Next(&name, &type)) {
      if (name.size() < prefix.size() || !DosNameEqual(name.substr(0, prefix.size()), prefix))
        continue;
      if (DosPatternMatch(pattern, name)) entries.push_back({std::string(name), type});
    }
    // Next also returns false at the plain end of the directory. After a read error the names
    // found so far are dropped rather than passed off as complete.
    if (d.failed()) {
      FailFromErrno();
      return std::nullopt;
    }
  }
  std::vector<std::string> names;
  for (ListedEntry& e : entries) {
    if (e.name.empty() || e.name[0] == '.') continue;  // hidden, and . and ..
    // The entry's type saves a status call, except for links and file
    // systems that do not record it.
    if (e.type != DT_REG) {
      if (e.type != DT_LNK && e.type != DT_UNKNOWN) continue;
      const std::string path = host + e.name;
      // An entry of unknown type that lstat shows to be no link has its own status in |st|
      // already. Links, and entries whose lstat failed, go on to stat, which follows them; a link
      // without a target is skipped there.
      if (e.type == DT_UNKNOWN && ::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        NoteType(path, IFTODT(st.st_mode));  // kept, for the next search
      else if (::stat(path.c_str(), &st) != 0)
        continue;
      if (!S_ISREG(st.st_mode)) continue;
    }
    names.push_back(std::move(e.name));
  }
  return names;
}

void DosBypassListing(std::string_view dir) {
  struct stat st;
  bool known = false;
  std::string host = DirectoryHostPath(dir, &st, &known);
  // |st| is uninitialized unless |known| was set, so it is passed on only then.
  BypassListing(host == "./" ? std::string() : host, known ? &st : nullptr);
}

void DosSpellingsFirst(std::string_view dir) {
  struct stat st;
  bool known = false;
  std::string host = DirectoryHostPath(dir, &st, &known);
  BypassListing(host == "./" ? std::string() : host, known ? &st : nullptr, true);
}

void DosSettleListings() { SettleListings(); }

void DosTraceListings(bool on) { TraceListings(on); }

void DosForgetListings() { ForgetListings(); }

void DosTraceDirectoryReads(bool on) { TraceDirectoryReads(on); }

// The layer's own resolution of DOS paths to host paths and its error
// number, shared by its files: dos_file.cc (the stream), dos_path_ops.cc
// (operations on names) and host_path.cc. Not for callers of the layer,
// which include common/dos_file.h.
#ifndef COMMON_HOST_PATH_H_
#define COMMON_HOST_PATH_H_

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "common/dos_file.h"

namespace dos_layer {

// Records |error| as the layer's error number (DosErrno) and in errno, and
// returns false.
bool Fail(int error);
// Fail(errno).
bool FailFromErrno();

// |path| without a drive letter and its colon.
std::string_view WithoutDrive(std::string_view path);

// |path| (without its drive) with its separators as the host writes them,
// and without a separator at the end: the host path when every component
// exists as written. Empty for an empty path.
std::string LiteralPath(std::string_view path);

// |host| with a separator at its end when |path| names a directory by one.
std::string WithEndSeparator(std::string host, std::string_view path);

// The host path to try first for an operation that changes nothing when it
// fails: |path| as written, when it names no directory by a separator at
// its end; else empty. A failure is then retried on the host path that
// HostPath finds, when that differs.
std::string FirstTry(std::string_view path);

// After the operation on |first| (FirstTry) failed with |error|: the host
// path to retry on, or empty when it is |first| itself, so that a retry
// would only fail the same way.
std::string RetryPath(std::string_view path, const std::string& first, int error);

// Host paths that Resolve gives as written, never looked up without regard
// to case (DosSpeltAsWritten): kept while a scope of them lives.
void TakeAsWritten(const std::string& literal);
void DropAsWritten(const std::string& literal);

// The host path of the directory |dir|, ending in "/" ("./" for the current
// one). When it exists as written, its status is in |st| and |*known| true:
// one status call for both.
std::string DirectoryHostPath(std::string_view dir, struct stat* st, bool* known);

// Runs |call| on the host path of |path|: first on |path| as written, and
// again on the host path when that differs and the first call failed. The
// path it was last run on in |host|; false with errno set when it failed.
// |alone|: |path| is the only path of the call, so that ENOENT tells that it
// names nothing as written.
template <typename Call>
bool OnHostPath(std::string_view path, bool alone, std::string* host, Call call) {
  *host = FirstTry(path);
  if (host->empty()) {
    *host = HostPath(path);
    return call(*host);
  }
  if (call(*host)) return true;
  const int error = errno;
  std::string retry = RetryPath(path, *host, alone ? error : 0);
  if (retry.empty()) {
    errno = error;
    return false;
  }
  *host = std::move(retry);
  return call(*host);
}

}  // namespace dos_layer

#endif  // COMMON_HOST_PATH_H_

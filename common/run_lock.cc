#include "common/run_lock.h"

#include <optional>

#include "common/file_names.h"

namespace {

// How often the lock on KOVRAN.CFG is taken again when the configuration
// was replaced while we waited for it.
constexpr int kConfigLockTries = 100;

}  // namespace

std::unique_ptr<DosFile> OpenLockedConfig() {
  std::unique_ptr<DosFile> directory = DosFile::OpenDirectory(".");
  if (!directory || !directory->Lock()) return nullptr;
  // A configuration saved by rename while we waited is another file, which
  // the next holder of a lock on KOVRAN.CFG locks: the lock must be on the
  // file that has the name.
  for (int tries = 0; tries < kConfigLockTries; ++tries) {
    std::unique_ptr<DosFile> in =
        DosFile::Open(kConfigFileName, OpenMode::kRead, FileKind::kText);
    if (!in || !in->Lock()) return nullptr;
    std::optional<DosFileId> locked = in->Identity();
    std::optional<DosFileId> named = DosIdentity(kConfigFileName);
    if (locked && named && *locked == *named) {
      in->HoldWith(std::move(directory));
      return in;
    }
    in->Close();
  }
  return nullptr;
}

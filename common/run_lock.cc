#include "common/run_lock.h"

#include "common/file_names.h"

std::unique_ptr<DosFile> OpenLockedConfig() {
  std::unique_ptr<DosFile> in =
      DosFile::Open(kConfigFileName, OpenMode::kRead, FileKind::kText);
  if (!in || !in->Lock()) return nullptr;
  return in;
}

#include "common/run_lock.h"

std::unique_ptr<DosFile> OpenLockedConfig() {
  std::unique_ptr<DosFile> in =
      DosFile::Open("KOVRAN.CFG", OpenMode::kRead, FileKind::kText);
  if (!in || !in->Lock()) return nullptr;
  return in;
}

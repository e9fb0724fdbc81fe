// The run lock of the system: an exclusive lock on KOVRAN.CFG in the current
// directory. A run of kovran holds it for its whole run, so that runs never
// overlap on the shared files; the desk holds it while it reads and while it
// changes ERRORS.BIG.
#ifndef COMMON_RUN_LOCK_H_
#define COMMON_RUN_LOCK_H_

#include <memory>

#include "common/dos_file.h"

// KOVRAN.CFG opened as text for reading, with the lock taken (waiting while
// another process holds it) on the file that bears the name once the lock is
// had: a configuration saved by rename meanwhile is opened and locked again.
// The lock lasts until the file is closed. nullptr when the file cannot be
// opened or locked.
std::unique_ptr<DosFile> OpenLockedConfig();

#endif  // COMMON_RUN_LOCK_H_

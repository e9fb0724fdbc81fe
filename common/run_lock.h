// The run lock of the system. A run of kovran holds it for its whole run, so
// that runs never overlap on the shared files; the desk holds it while it
// reads and while it changes ERRORS.BIG.
//
// It is an exclusive lock on the current directory, the one that holds
// KOVRAN.CFG: a directory stays the same when the configuration is saved by
// rename, so a run that starts after such a save still waits for the run
// that holds the lock. The directory is opened for reading only, so no write
// right to it is needed. KOVRAN.CFG itself is locked as well, after the
// directory, so that a sysop's `flock KOVRAN.CFG command` keeps the runs
// off as it always has. On NFS the locks hold between the runs of one
// machine only.
#ifndef COMMON_RUN_LOCK_H_
#define COMMON_RUN_LOCK_H_

#include <memory>

#include "common/dos_file.h"

// KOVRAN.CFG opened as text for reading, with the run lock taken (waiting
// while another process holds it). The lock on KOVRAN.CFG is on the file
// that bears the name once it is had: a configuration saved by rename
// meanwhile is opened and locked again. The locks last until the file is
// closed. nullptr when the directory or the file cannot be opened or
// locked.
std::unique_ptr<DosFile> OpenLockedConfig();

#endif  // COMMON_RUN_LOCK_H_

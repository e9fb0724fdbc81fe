// Watching the programs that tests start in the background: which of them
// run in a station, whether one is stopped, whether one waits for a lock.
// What the kernel shows in /proc, asked afresh at every call, so that a
// test can wait for a state instead of for a time.
#ifndef TESTS_PROCESS_WATCH_H_
#define TESTS_PROCESS_WATCH_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// The processes other than this one whose current directory is |dir|.
std::vector<pid_t> ProcessesIn(const std::string& dir);

// Whether |pid| is stopped (by SIGSTOP or the like).
bool IsStopped(pid_t pid);

// A stopped process whose current directory is |dir|; 0 when there is none.
pid_t StoppedProcessIn(const std::string& dir);

// Whether |pid| waits for a file lock (flock or fcntl) that another holds.
bool WaitsForLock(pid_t pid);

// Calls |ready| until it answers true, for at most a minute; false when it
// never did. For states that a program reaches soon when all is well.
bool WaitUntil(const std::function<bool()>& ready);

#endif  // TESTS_PROCESS_WATCH_H_

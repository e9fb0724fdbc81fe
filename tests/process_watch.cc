#include "tests/process_watch.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

std::vector<pid_t> ProcessesIn(const std::string& dir) {
  std::vector<pid_t> pids;
  char want[4096];
  if (realpath(dir.c_str(), want) == nullptr) return pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == getpid()) continue;
    char cwd[4096];
    std::string link = "/proc/" + std::string(e->d_name) + "/cwd";
    ssize_t n = readlink(link.c_str(), cwd, sizeof cwd - 1);
    if (n <= 0) continue;
    cwd[n] = '\0';
    if (std::string(cwd) == want) pids.push_back(pid_t(pid));
  }
  closedir(proc);
  return pids;
}

bool IsStopped(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The state follows the command name in parentheses, which may hold blanks.
  // Only "T", stopped by a signal: "t" is a stop for a tracer, such as the
  // leak checker of a sanitizer build stopping its own process at exit.
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

pid_t StoppedProcessIn(const std::string& dir) {
  for (pid_t pid : ProcessesIn(dir)) {
    if (IsStopped(pid)) return pid;
  }
  return 0;
}

bool WaitsForLock(pid_t pid) {
  // A waiter's line: "1: -> FLOCK  ADVISORY  WRITE 1234 08:02:5678 0 EOF".
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::string number, arrow, kind, advisory, mode;
    long holder = 0;
    if (words >> number >> arrow >> kind >> advisory >> mode >> holder && arrow == "->" &&
        holder == pid)
      return true;
  }
  return false;
}

bool WaitUntil(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

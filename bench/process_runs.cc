/*
 * Spawns real programs, times them from spawn to exit, and turns the times of two alternating
 * sides into ratios and printed figures. TimedRun is the base: it builds the child's environment
 * and streams, and callers wrap it in functions that RunPairs calls in rounds, whose results
 * ReportPairs then prints and stores as counters. ReportInstructions sends the same kind of run
 * through TimedRun with valgrind in front. A few process-wide settings steer all this, and they
 * have to be set before the first run that should obey them.
 */
#include "bench/process_runs.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Plain globals without a lock: main sets them from its flags before the benchmarks start, and the
// runs then only read them.
RunShape g_shape;
std::string g_programsDir;
bool g_drainedLog = false;
bool g_instructionCounts = true;

void AddRedirect(posix_spawn_file_actions_t* actions, int target, const Redirect& r) {
  switch (r.kind) {
    case Redirect::Kind::kNull:
      posix_spawn_file_actions_addopen(actions, target, "/dev/null",
                                       target == 0 ? O_RDONLY : O_WRONLY, 0);
      break;
    case Redirect::Kind::kFile:
      posix_spawn_file_actions_addopen(
          actions, target, r.path.c_str(),
          target == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
    case Redirect::Kind::kFd:
      // The duplicate made in the child does not carry close-on-exec, so a descriptor marked that
      // way in kovbench still reaches the program as its stream.
      posix_spawn_file_actions_adddup2(actions, r.fd, target);
      break;
  }
}

// Filters by prefix, underscore included, so KOVRAN_DEBUG=memory set in the shell is dropped,
// while the same entry in |extra| is passed on because |extra| is appended after the filter.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry = *e;
    if (entry.rfind("KOVRAN_", 0) != 0 && entry.rfind("KOVFEED_", 0) != 0)
      env.emplace_back(entry);
  }
  // By default every run logs as at a station that sets nothing; with the
  // drained log, into kovbench's own socket.
  const std::string& socket = BenchLogSocket();
  if (!socket.empty()) env.emplace_back("KOVRAN_LOG_SOCKET=" + socket);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

}  // namespace

double TimedRun(const ProcessRun& run) {
  // The spawn call wants null-terminated arrays of writable char pointers, while |run| is const,
  // hence the copies. The pointers lead into these strings, so neither vector may change once the
  // arrays are filled.
  std::vector<std::string> argv = run.argv;
  std::vector<std::string> env = ChildEnvironment(run.env);
  std::vector<char*> args, envp;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The working directory first, so that relative paths of the redirections
  // are the program's own.
  if (!run.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.dir.c_str());
  AddRedirect(&actions, 0, run.in);
  AddRedirect(&actions, 1, run.out);
  AddRedirect(&actions, 2, run.err);

  // The clock starts only after the environment and the stream actions are ready, so that
  // preparing them, and making the log socket on first use, is not counted.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int status = 0;
  // posix_spawnp returns 0 on success, and only then is |pid| set and waited for.
  const bool ran =
      posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0 &&
      waitpid(pid, &status, 0) == pid;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  // A program ended by a signal counts as failed too: WEXITSTATUS has a meaning only when
  // WIFEXITED holds.
  return ran && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// When the link cannot be read, the bare name is returned, which TimedRun then looks up in PATH.
std::string BesideKovbench(const char* program) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(program) : (self.parent_path() / program).string();
}

std::string ProgramPath(const char* program) {
  return g_programsDir.empty() ? BesideKovbench(program)
                               : (fs::path(g_programsDir) / program).string();
}

void SetProgramsDir(const std::string& dir) { g_programsDir = dir; }

const RunShape& EndToEndShape() { return g_shape; }
void SetEndToEndShape(const RunShape& shape) { g_shape = shape; }

// Sorts its own copy, so the caller's values keep their run order. For {3, 1, 2, 10} the sorted
// middle pair is 2 and 3, which gives 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double PairedRuns::Figure() const { return Median(roundMedians); }

bool RunPairs(const std::function<double()>& a, const std::function<double()>& b,
              PairedRuns* out) {
  return RunPairs(a, b, EndToEndShape(), out);
}

// Results are appended to |out|, so it should come in empty if its figure is to cover this call
// alone.
bool RunPairs(const std::function<double()>& a, const std::function<double()>& b,
              const RunShape& shape, PairedRuns* out) {
  out->shape = shape;
  // What the figures before left behind (the scanner's station of 10,000
  // files removed, parts synced) the system finishes first: the writes go
  // to the disk, and a pause lets the work a mass removal leaves to the
  // kernel end, so that no figure pays for another's clean-up. Both sides
  // alike; nothing of it is timed.
  ::sync();
  ::sleep(2);
  // Not reset between rounds: with 21 pairs, round 0 ends at index 20 and A leads 11 of its pairs,
  // then round 1 starts at 21 with B first and A leads 10.
  int pairIndex = 0;
  for (int round = 0; round < shape.rounds; ++round) {
    std::vector<double> ratios;
    for (int pair = 0; pair < shape.pairs; ++pair, ++pairIndex) {
      double ta = 0, tb = 0;
      if (pairIndex % 2 == 0) {
        ta = a();
        tb = b();
      } else {
        tb = b();
        ta = a();
      }
      // B's time is the divisor, so zero is refused for it as well. On failure the times of
      // earlier pairs stay in |out|, but the ratios of the unfinished round are lost with the
      // local vector.
      if (ta < 0 || tb <= 0) return false;
      out->a.push_back(ta);
      out->b.push_back(tb);
      ratios.push_back(ta / tb);
    }
    out->ratios.insert(out->ratios.end(), ratios.begin(), ratios.end());
    out->roundMedians.push_back(Median(ratios));
  }
  // False for a shape without rounds or pairs, so success means there is at least one ratio for
  // ReportPairs to work on.
  return !out->ratios.empty();
}

// Needs runs with at least one ratio and one round median, because the minimum and maximum are
// dereferenced unchecked. Each call overwrites the counter "ratio"; a benchmark that reports twice
// has to set it again afterwards.
double ReportPairs(benchmark::State& state, const std::string& label,
                   const PairedRuns& runs, double target, const char* msCounter,
                   const char* baseCounter) {
  const double figure = runs.Figure();
  // These medians are taken per side, so their quotient may differ from the figure. Times 1, 4, 9
  // against 2, 4, 3 have pair ratios 0.5, 1, 3 with median 1, yet the side medians are 4 and 3.
  const double aMs = Median(runs.a) * 1000, bMs = Median(runs.b) * 1000;
  state.counters["ratio"] = figure;
  state.counters[msCounter] = aMs;
  state.counters[baseCounter] = bMs;
  char goal[48] = "no target";
  if (target > 0)
    std::snprintf(goal, sizeof goal, "target <= %g: %s", target,
                  figure <= target ? "met" : "MISSED");
  const auto [low, high] =
      std::minmax_element(runs.roundMedians.begin(), runs.roundMedians.end());
  std::printf(
      "\n%s: %.2f, median of %d round medians of %d pairs (rounds %.2f to %.2f), min "
      "pair %.2f; median %.2f ms against %.2f ms (%s)\n",
      label.c_str(), figure, runs.shape.rounds, runs.shape.pairs, *low, *high,
      *std::min_element(runs.ratios.begin(), runs.ratios.end()), aMs, bMs, goal);
  std::fflush(stdout);
  return figure;
}

PseudoTerminal::PseudoTerminal() {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  // Only the program that is handed the terminal as a stream holds it.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Without a steady reader the terminal's buffer would fill and the program's writes would block.
  // The descriptor is captured by value, so the thread does not touch the object.
  reader_ = std::thread([fd = master_] {
    char buf[65536];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
  });
}

PseudoTerminal::~PseudoTerminal() {
  // Closing the program's side ends the reader with an error on its read.
  if (slave_ >= 0) ::close(slave_);
  // Joined before the master is closed, since the thread is still reading from that descriptor.
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) ::close(master_);
}

namespace {

// A datagram socket in a directory of its own, read by a thread of its own
// that drops every line, as long as kovbench runs.
class LogSink {
 public:
  LogSink() {
    dir_ = MakeBenchDir("log");
    if (dir_.empty()) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = dir_ + "/log";
    // Equality is refused too, which leaves room for the terminating zero that the zeroed |addr|
    // supplies.
    if (path.size() >= sizeof addr.sun_path) return;
    path.copy(addr.sun_path, path.size());
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    if (fd < 0) return;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return;
    }
    // Set only once the socket is bound; an empty path therefore tells callers that some step
    // failed.
    path_ = path;
    // The detached thread owns the descriptor and uses no member of the sink. An empty datagram
    // returns 0 and does not end the loop.
    std::thread([fd] {
      char line[4096];
      while (::recv(fd, line, sizeof line, 0) >= 0 || errno == EINTR) {
      }
    }).detach();
  }
  ~LogSink() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace

void SetDrainedLog(bool drained) { g_drainedLog = drained; }

const std::string& BenchLogSocket() {
  static const std::string none;
  if (!g_drainedLog) return none;
  // Made on the first call with the drained log on and kept until exit; a failed attempt is not
  // repeated.
  static LogSink sink;
  return sink.path();
}

std::string DescribeLog() {
  struct stat st;
  const bool socket = ::stat("/dev/log", &st) == 0 && S_ISSOCK(st.st_mode);
  std::string text = std::string("This machine has ") +
                     (socket ? "a log socket at /dev/log" : "no log socket at /dev/log") +
                     "; the runs log ";
  // This call already makes the socket, so the text reports what really happened and not just what
  // was asked for.
  if (!BenchLogSocket().empty())
    return text + "into kovbench's own socket, read and dropped (--log=drained)";
  if (g_drainedLog) text += "(kovbench's own socket could not be made) ";
  return text + "as a station does by default: syslog via /dev/log" +
         (socket ? "" : ", where each line is dropped");
}

long ReportedPeakKb(const std::string& path) {
  const std::string text = GetFile(path);
  const char* key = "kovran: peak memory";
  const size_t at = text.find(key);
  // atol skips spaces and stops at the first other character: "kovran: peak memory 5120 kB" gives
  // 5120.
  return at == std::string::npos ? 0 : std::atol(text.c_str() + at + std::strlen(key));
}

void SetInstructionCounts(bool on) { g_instructionCounts = on; }

double ReportInstructions(benchmark::State& state, const std::string& label,
                          ProcessRun run, double targetMillions) {
  double count = -1;
  std::string why = "off (--no_instructions)";
  if (g_instructionCounts) {
    const std::string report =
        (fs::temp_directory_path() / ("kovbench-callgrind-" + std::to_string(::getpid())))
            .string();
    // |run| is a copy, so the caller's ProcessRun stays as it was. With valgrind in front, it is
    // the program that TimedRun spawns.
    run.argv.insert(run.argv.begin(),
                    {"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"});
    run.err = Redirect::File(report);
    why = "not measured (valgrind did not run)";
    if (TimedRun(run) > 0) {
      const std::string text = GetFile(report);
      const size_t at = text.find("Collected :");
      // The key is 11 characters long, so atof starts right behind the colon: "Collected :
      // 8500000" gives 8500000, printed as 8.5 M.
      if (at != std::string::npos) count = std::atof(text.c_str() + at + 11);
    }
    std::error_code ec;
    fs::remove(report, ec);
  }
  if (count > 0) {
    state.counters["instructions_M"] = count / 1e6;
    std::printf("%s: %.1f M instructions (callgrind, one run; target <= %.0f M: %s)\n",
                label.c_str(), count / 1e6, targetMillions,
                count <= targetMillions * 1e6 ? "met" : "MISSED");
  } else {
    std::printf("%s: instructions %s; target <= %.0f M\n", label.c_str(), why.c_str(),
                targetMillions);
  }
  std::fflush(stdout);
  return count;
}

std::string MakeBenchDir(const std::string& name) {
  std::string tmpl =
      (fs::temp_directory_path() / ("kovbench-" + name + "-XXXXXX")).string();
  // mkdtemp replaces the X characters in place, so |tmpl| holds the real name afterwards.
  return mkdtemp(tmpl.data()) == nullptr ? std::string() : tmpl;
}

void PutFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are written out
  // before a program started next reads the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as empty, which ReportedPeakKb turns into 0.
std::string GetFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// End-to-end figure of a file request: the real kovran (found beside
// kovbench) answers a request for a 255-part file, 1,264,800 bytes, from
// process start to exit with its console sent to a file, against base64
// encoding the same file as a process into a new file. 21 pairs, the order alternating;
// the figure is the median of the pair ratios (kovran time / base64 time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPairs = 21;
constexpr size_t kLargestFile = 1264800;  // 255 parts
constexpr double kTarget = 1.4;

// Runs |argv| in |dir| with standard output to |out|; seconds taken, or -1.
double TimedRun(const std::vector<std::string>& argv, const std::string& dir,
                const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> copies = argv;
  std::vector<char*> args;
  for (std::string& a : copies) args.push_back(a.data());
  args.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void WriteText(const fs::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << "\r\n";
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_FileRequest255Parts(benchmark::State& state) {
  std::error_code ec;
  fs::path kovran = fs::read_symlink("/proc/self/exe", ec).parent_path() / "kovran";
  if (ec || !fs::exists(kovran)) {
    state.SkipWithError("kovran is not built beside kovbench");
    return;
  }
  std::string tmpl = (fs::temp_directory_path() / "kovbench-request-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    state.SkipWithError("cannot make a temporary directory");
    return;
  }
  const fs::path dir = tmpl;
  for (const char* d : {"download", "mail", "work", "converted"})
    fs::create_directory(dir / d);
  WriteText(dir / "KOVRAN.CFG", {"BENCH", "download/", "mail/MAIL.IN", "work/",
                                 "converted/", "*", "0 -1 0", "1"});
  WriteText(dir / "msg.txt", {"SP KOVRAN < DL1ABC", "BIG.ZIP", "Thanks."});
  {
    std::string data(kLargestFile, '\0');
    uint32_t x = 12345;
    for (char& c : data) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 24);
    }
    std::ofstream(dir / "download" / "big.zip", std::ios::binary) << data;
  }
  const std::string console = (dir / "console.txt").string();
  const std::string encoded = (dir / "big.b64").string();
  const std::string mail = (dir / "mail" / "MAIL.IN").string();

  std::vector<double> ratios, kovranSeconds, base64Seconds;
  bool ok = true;
  for (auto _ : state) {
    for (int pair = 0; ok && pair < kPairs; ++pair) {
      double k = 0, b = 0;
      for (int job = 0; job < 2; ++job) {
        bool kovranTurn = (job == 0) == (pair % 2 == 0);
        if (kovranTurn) {
          fs::remove(mail, ec);
          k = TimedRun({kovran.string(), "msg.txt"}, dir.string(), console);
        } else {
          fs::remove(encoded, ec);  // base64 > new, as a user runs it
          b = TimedRun({"base64", (dir / "download" / "big.zip").string()}, dir.string(),
                       encoded);
        }
      }
      if (k <= 0 || b <= 0) {
        ok = false;
        break;
      }
      kovranSeconds.push_back(k);
      base64Seconds.push_back(b);
      ratios.push_back(k / b);
    }
  }
  // Every part must have been written, or the figure means nothing.
  size_t parts = 0;
  {
    std::ifstream in(mail, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (line == "#\r") ++parts;
    }
  }
  fs::remove_all(dir, ec);
  if (!ok || parts != 255) {
    state.SkipWithError(!ok ? "a run failed (is base64 installed?)"
                            : "not all 255 parts written");
    return;
  }
  double ratio = Median(ratios);
  state.counters["kovran_ms"] = Median(kovranSeconds) * 1000;
  state.counters["base64_ms"] = Median(base64Seconds) * 1000;
  state.counters["ratio"] = ratio;
  char label[96];
  std::snprintf(label, sizeof label, "min %.2f, median of %d pairs; target <= %.1f %s",
                *std::min_element(ratios.begin(), ratios.end()), kPairs, kTarget,
                ratio <= kTarget ? "met" : "MISSED");
  state.SetLabel(label);
}

BENCHMARK(BM_FileRequest255Parts)
    ->Name("EndToEnd/FileRequest255Parts")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

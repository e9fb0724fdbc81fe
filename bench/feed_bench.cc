// The scanner's figures: the real kovfeed (see ProgramPath) scans a
// message base from its first message into a fresh output file. The figure
// is the CPU time of the process (user and system, from start to exit, from
// wait4), min and median of 7 runs.
// - FeedScan: a DIRMES.SYS of 100,000 records, of which 10,000 are P or B
//   messages with message files and 1,000 of those are 7PLUS parts; target
//   at most 0.5 s. Both record layouts are measured, each with the settings
//   file that goes with it.
// - FeedScanMillion: a DIRMES.SYS of 1,000,000 records (194 MB), of which
//   10,000 are P or B messages with message files and 1,000 of those are
//   7PLUS parts: a station's directory that has grown, with the messages
//   kovfeed opens as many as above; target at most 0.4 s. The base is made
//   once per run of kovbench, with the same message files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_runs.h"
#include "codec/code_parts_for_test.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 7;
constexpr int32_t kFirstNumber = 900000;

// The make of a message base.
struct BaseShape {
  const char* label;  // how the figure begins
  int records;
  int every;      // every so many records a P or B message with a file
  int partEvery;  // every so many records a 7PLUS part among those
  double targetSeconds;
};
constexpr BaseShape kBase = {"kovfeed scan of 100000 records", 100000, 10, 100, 0.5};
constexpr BaseShape kMillion = {"kovfeed, 1,000,000 records", 1000000, 100, 1000, 0.4};

void Put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void PutNumber(std::string& record, size_t offset, size_t width, int64_t value) {
  for (size_t i = 0; i < width; ++i) {
    record[offset + i] = static_cast<char>(static_cast<uint64_t>(value) >> (8 * i));
  }
}

void PutText(std::string& record, size_t offset, const std::string& text) {
  record.replace(offset, text.size() + 1, text + '\0');
}

// A message base in a temporary directory; removed with it.
class FeedStation {
 public:
  FeedStation(int recordSize, const BaseShape& shape)
      : wide_(recordSize == 222), shape_(shape) {
    std::string tmpl = (fs::temp_directory_path() / "kovbench-feed-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    dir_ = tmpl;
    const std::vector<TestPart> parts =
        EncodeForTest(TestData(50 * kPartSize, 3), "big", "bin");
    std::string ordinary;
    for (int i = 0; i < 20; ++i)
      ordinary += "An ordinary bulletin line of some sixty characters or so.\r\n";
    const fs::path dirmesPath =
        wide_ ? dir_ / "host" / "data" / "dirmes.sys" : dir_ / "host" / "DIRMES.SYS";
    fs::create_directories(dirmesPath.parent_path());
    std::ofstream dirmesFile(dirmesPath, std::ios::binary);
    // Written a block at a time: the directory of a million records is 194 MB.
    std::string dirmes;
    if (wide_) dirmes += std::string(222, '\0');
    for (int i = 0; i < shape.records; ++i) {
      if (dirmes.size() >= (1 << 20)) {
        dirmesFile << dirmes;
        dirmes.clear();
      }
      const int32_t number = kFirstNumber + i;
      std::string record(static_cast<size_t>(recordSize), '\0');
      const bool withFile = i % shape.every == 0;
      record[0] =
          withFile ? (i % (2 * shape.every) == 0 ? 'B' : 'P') : (i % 3 == 0 ? 'A' : 'T');
      record[1] = 'N';
      PutNumber(record, 2, wide_ ? 8 : 4, number);
      PutText(record, wide_ ? 33 : 21, "DB0ABC.#BAY.DEU.EU");
      PutText(record, wide_ ? 74 : 62, "DL1ABC");
      PutText(record, wide_ ? 81 : 69, "ALL");
      PutText(record, wide_ ? 101 : 89, "Title of message " + std::to_string(number));
      dirmes += record;
      if (!withFile) continue;
      char name[40];
      std::snprintf(name, sizeof name, wide_ ? "mail%d/m_%06d.mes" : "MAIL%d/M_%06d.MES",
                    number % 10, number % 1000000);
      const std::string head = "R:240101/1200Z @:DB0ABC.#BAY.DEU.EU\r\n\r\n";
      const bool part = i % shape.partEvery == 0;
      Put(dir_ / "host" / "mail" / name,
          head + (part ? parts[(i / shape.partEvery) % parts.size()].Text() : ordinary));
    }
    dirmesFile << dirmes;
    dirmesFile.close();
    if (wide_) {
      Put(dir_ / "host.conf",
          "callsign = TEST1\ndata = host/data\nmessages = host/mail\n");
    } else {
      Put(dir_ / "INIT.SRV", "TEST1\r\n2\r\n3\r\n4\r\nhost/\r\nhost/mail/\r\n");
    }
  }
  ~FeedStation() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  bool ok() const { return !dir_.empty(); }
  const fs::path& dir() const { return dir_; }

  // One scan from the first message into a new output file: the CPU seconds
  // of the process, or -1 when it did not run or ended with a status; the
  // system's share in |*system|.
  double Run(double* system) {
    std::error_code ec;
    fs::remove(dir_ / "feed.out", ec);
    fs::remove(dir_ / "KOVFEED.NBR", ec);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry = *e;
      if (entry.rfind("KOVFEED_", 0) != 0 && entry.rfind("KOVRAN_", 0) != 0)
        env.emplace_back(entry);
    }
    // Its log line goes where every benchmarked run's goes.
    if (!BenchLogSocket().empty()) env.push_back("KOVRAN_LOG_SOCKET=" + BenchLogSocket());
    if (wide_) env.push_back("KOVFEED_HOSTCONF=host.conf");
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string bin = ProgramPath("kovfeed");
    std::string out = "feed.out";
    char* argv[] = {bin.data(), out.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "console.txt",
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int rc = posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      return -1;
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    *system = seconds(usage.ru_stime);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }

  // Whether the last run copied every part.
  bool CopiedAllParts() const {
    std::ifstream in(dir_ / "feed.out", std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    size_t count = 0;
    for (size_t at = 0; (at = text.find("\r\n go_7+. ", at)) != std::string::npos; ++at)
      ++count;
    return count == static_cast<size_t>(shape_.records / shape_.partEvery);
  }

 private:
  fs::path dir_;
  bool wide_;
  BaseShape shape_;
};

// Runs kovfeed kRuns times over |st| and prints the figure with its target.
void ScanFigure(benchmark::State& state, FeedStation& st, int recordSize,
                const BaseShape& shape) {
  if (!st.ok()) return state.SkipWithError("no station directory");
  for (auto _ : state) {
    std::vector<double> cpu, system;
    for (int run = 0; run < kRuns; ++run) {
      double sys = 0;
      double seconds = st.Run(&sys);
      if (seconds < 0) return state.SkipWithError("kovfeed did not run to a clean end");
      cpu.push_back(seconds);
      system.push_back(sys);
    }
    if (!st.CopiedAllParts())
      return state.SkipWithError("not every 7PLUS part was copied");
    std::sort(cpu.begin(), cpu.end());
    const double median = cpu[cpu.size() / 2];
    state.counters["cpu_min_s"] = cpu.front();
    state.counters["cpu_median_s"] = median;
    // The kernel's share (reading DIRMES.SYS, opening the message files)
    // shows what the reading cannot go below.
    std::printf(
        "\n%s of %d bytes (%d P/B messages with files, %d 7PLUS parts): "
        "CPU min %.3f s, median %.3f s (system median %.3f s) (target <= %.1f s: %s)\n",
        shape.label, recordSize, shape.records / shape.every,
        shape.records / shape.partEvery, cpu.front(), median, Median(system),
        shape.targetSeconds, median <= shape.targetSeconds ? "met" : "MISSED");
    std::fflush(stdout);
  }
}

void FeedScan(benchmark::State& state) {
  const int recordSize = static_cast<int>(state.range(0));
  FeedStation st(recordSize, kBase);
  ScanFigure(state, st, recordSize, kBase);
}
BENCHMARK(FeedScan)
    ->Name("FeedScan")
    ->Arg(194)
    ->Arg(222)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void FeedScanMillion(benchmark::State& state) {
  FeedStation st(194, kMillion);
  ScanFigure(state, st, 194, kMillion);
}
BENCHMARK(FeedScanMillion)
    ->Name("FeedScanMillion")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

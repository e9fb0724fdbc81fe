// End-to-end figures of receiving a file: the real kovran, started as the
// host starts it, with the last of the 255 parts of the largest file. The
// other 254 parts are already staged. Each run is timed from process start
// to exit, its console sent to a file.
//
//   DecodeRun/clean    against "base64 -d" on a base64 text of the same file
//                      (target: at most 1.5 times as long)
//   DecodeRun/repairs  one character damaged in every code line but the last
//                      of each part (20,145 repairs), against the clean run
//                      (target: at most 5 times as long)
//
// Runs are paired, the order alternating, and the median of the pair ratios
// is quoted. The kovran binary is the one beside kovbench.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "codec/line_io.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPairs = 21;
constexpr int kParts = 255;

std::string KovranBinary() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("kovran") : (self.parent_path() / "kovran").string();
}

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Get(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Spawns |argv| in |dir| with stdin from |in| (or /dev/null) and stdout to
// |out|; the seconds from start to exit, or a negative value on failure.
double TimedRun(const std::vector<std::string>& argv, const fs::path& dir, const std::string& in,
                const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY,
                                   0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  std::vector<std::string> copies = argv;
  for (auto& a : copies) args.push_back(a.data());
  args.push_back(nullptr);
  std::error_code ec;
  fs::path was = fs::current_path();
  fs::current_path(dir, ec);
  auto start = Clock::now();
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  int status = 0;
  bool ok = rc == 0 && waitpid(pid, &status, 0) == pid;
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  fs::current_path(was, ec);
  posix_spawn_file_actions_destroy(&actions);
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A station with the parts of one file: 254 staged in work/, the last one
// as the message of the next run, and pristine copies to restore them from.
class DecodeStation {
 public:
  DecodeStation(const std::string& name, const std::vector<TestPart>& parts) {
    std::string tmpl = (fs::temp_directory_path() / ("kovbench-" + name + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    dir_ = tmpl;
    for (const char* d : {"download", "mail", "work", "converted", "parts"})
      fs::create_directory(dir_ / d);
    Put(dir_ / "KOVRAN.CFG",
        "TEST1\r\ndownload/\r\nmail/MAIL.IN\r\nwork/\r\nconverted/\r\nSYSOP\r\n0 -1 0\r\n1\r\n");
    for (const TestPart& p : parts) {
      std::string upper = p.name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      Put(dir_ / "parts" / upper,
          "SP KOVRAN < DL1ABC\r\n" + upper + " <+KOVRAN\r\n\r\n" + p.Text() + "\r\n");
      names_.push_back(upper);
    }
  }
  ~DecodeStation() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  bool ok() const { return !dir_.empty(); }
  const fs::path& dir() const { return dir_; }

  // Puts everything back as it was before the run; not timed.
  void Reset() {
    std::error_code ec;
    for (const char* d : {"work", "converted", "mail"}) {
      fs::remove_all(dir_ / d, ec);
      fs::create_directory(dir_ / d, ec);
    }
    for (size_t i = 0; i + 1 < names_.size(); ++i)
      fs::create_hard_link(dir_ / "parts" / names_[i], dir_ / "work" / names_[i], ec);
    fs::remove(dir_ / "msg.txt", ec);
    fs::create_hard_link(dir_ / "parts" / names_.back(), dir_ / "msg.txt", ec);
  }

  // One timed run of kovran on the last part.
  double Run() {
    Reset();
    return TimedRun({KovranBinary(), "msg.txt"}, dir_, "", (dir_ / "console.txt").string());
  }

 private:
  fs::path dir_;
  std::vector<std::string> names_;
};

struct Figures {
  std::string data;
  std::vector<TestPart> clean;
  std::vector<TestPart> damaged;
};

const Figures& MakeFigures() {
  static Figures f = [] {
    Figures f;
    f.data = TestData(static_cast<size_t>(kParts) * kPartSize, 11);
    f.clean = EncodeForTest(f.data, "big", "bin");
    f.damaged = f.clean;
    for (size_t p = 0; p < f.damaged.size(); ++p) {
      auto& lines = f.damaged[p].lines;
      // Code lines are lines[1] .. lines[size - 2]; the last of them is kept.
      for (size_t i = 1; i + 2 < lines.size(); ++i) {
        const std::string original = lines[i];
        size_t pos = (i * 7 + p * 13) % 67;
        // Rarely an earlier candidate of the search also passes both checks;
        // such damage is not what the figure measures, so another symbol is
        // taken.
        for (int step = 1 + static_cast<int>(i % 200);; step = step % 215 + 1) {
          lines[i] = original;
          lines[i][pos] = OtherSymbol(original, pos, step);
          char buf[kLineBufSize] = {};
          std::memcpy(buf, lines[i].data(), kLineChars);
          buf[kLineChars] = '\n';
          if (RebuildLine(buf, kLineChars + 1, RebuildMode::kCodeLine) == 1 &&
              std::memcmp(buf, original.data(), kLineChars) == 0)
            break;
        }
      }
    }
    return f;
  }();
  return f;
}

void ReportPairs(benchmark::State& state, const char* label, std::vector<double> a,
                 std::vector<double> b, std::vector<double> ratios, double target) {
  double ratio = Median(ratios);
  state.counters["ratio"] = ratio;
  state.counters["ms"] = Median(a) * 1000;
  state.counters["base_ms"] = Median(b) * 1000;
  std::printf("\n%s: median %.2f ms against %.2f ms, median pair ratio %.2f (target <= %.1f: %s)\n",
              label, Median(a) * 1000, Median(b) * 1000, ratio, target,
              ratio <= target ? "met" : "MISSED");
  std::fflush(stdout);
}

void DecodeRunClean(benchmark::State& state) {
  const Figures& f = MakeFigures();
  DecodeStation st("clean", f.clean);
  if (!st.ok()) return state.SkipWithError("no station directory");
  Put(st.dir() / "data.bin", f.data);
  if (TimedRun({"base64", "data.bin"}, st.dir(), "", (st.dir() / "data.b64").string()) < 0)
    return state.SkipWithError("base64 did not run");
  for (auto _ : state) {
    std::vector<double> kovran, base64, ratios;
    for (int pair = 0; pair < kPairs; ++pair) {
      double k = 0, b = 0;
      for (int job = 0; job < 2; ++job) {
        if ((job == 0) == (pair % 2 == 0)) {
          k = st.Run();
        } else {
          b = TimedRun({"base64", "-d"}, st.dir(), (st.dir() / "data.b64").string(),
                       (st.dir() / "out.bin").string());
        }
      }
      if (k < 0 || b <= 0) return state.SkipWithError("a run failed");
      kovran.push_back(k);
      base64.push_back(b);
      ratios.push_back(k / b);
    }
    if (Get(st.dir() / "converted" / "big.bin") != f.data)
      return state.SkipWithError("the decoded file differs from the original");
    ReportPairs(state, "Decode of the largest file, kovran against base64 -d", kovran, base64,
                ratios, 1.5);
  }
}
BENCHMARK(DecodeRunClean)->Name("DecodeRun/clean")->Iterations(1)->Unit(benchmark::kMillisecond);

void DecodeRunRepairs(benchmark::State& state) {
  const Figures& f = MakeFigures();
  DecodeStation clean("clean", f.clean);
  DecodeStation damaged("repairs", f.damaged);
  if (!clean.ok() || !damaged.ok()) return state.SkipWithError("no station directory");
  for (auto _ : state) {
    std::vector<double> repairs, plain, ratios;
    for (int pair = 0; pair < kPairs; ++pair) {
      double r = 0, c = 0;
      for (int job = 0; job < 2; ++job) {
        if ((job == 0) == (pair % 2 == 0)) {
          r = damaged.Run();
        } else {
          c = clean.Run();
        }
      }
      if (r < 0 || c <= 0) return state.SkipWithError("a run failed");
      repairs.push_back(r);
      plain.push_back(c);
      ratios.push_back(r / c);
    }
    if (Get(damaged.dir() / "converted" / "big.bin") != f.data)
      return state.SkipWithError("the repaired file differs from the original");
    std::string console = Get(damaged.dir() / "console.txt");
    char row[128];
    std::snprintf(row, sizeof row, "%-12s %3d %3d %6ld  %6ld   %-30s\r", "big.pff", 255, 255,
                  0L, 20145L, "done...");
    if (console.find(row) == std::string::npos)
      return state.SkipWithError("the console does not show 20,145 repairs");
    ReportPairs(state, "Decode with 20,145 repairs against the clean decode", repairs, plain,
                ratios, 5.0);
  }
}
BENCHMARK(DecodeRunRepairs)
    ->Name("DecodeRun/repairs")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// End-to-end figures of receiving a file: the real kovran, started as the
// host starts it, with the last of the 255 parts of the largest file. The
// other 254 parts are already staged. Each run is timed from process start
// to exit, its console sent to a file.
//
//   DecodeRun/clean     against "base64 -d" on a base64 text of the same
//                       file, writing a new file (target: at most 1.2)
//   DecodeRun/repairs   one character damaged in every code line but the
//                       last of each part (20,145 repairs), against the clean
//                       run, the console on a file and on a pseudo-terminal
//                       (target: at most 1.5 each)
//   DecodeRun/crowded   10,000 unrelated files in the working directory,
//                       against an empty one (target: at most 1.3), and a
//                       staging run likewise (listings counted: at most 1)
//   DecodeRun/synced    the staged parts on disk before the run (no target)
//
// The staged parts are real files, copied as a staging run leaves them, so
// that deleting them frees their blocks. The peak memory of every run is
// kept (target: at most 2 MB).
//
// Runs are paired, the order alternating, and the median of the pair ratios
// is quoted. The kovran binary is the one beside kovbench.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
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

long g_peakKb = 0;  // the largest resident size of any kovran run

// Spawns |argv| in |dir| with stdin from |in| (or /dev/null) and stdout to
// |out| (or to the file descriptor |outFd| when it is not negative); the
// seconds from start to exit, or a negative value on failure. Standard
// error goes to |err| when given.
double TimedRun(const std::vector<std::string>& argv, const fs::path& dir,
                const std::string& in, const std::string& out, int outFd = -1,
                const std::string& err = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(),
                                   O_RDONLY, 0);
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (!err.empty())
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
  // The peak as the program itself reports it: the rusage of a spawned
  // child counts the memory of kovbench as well.
  if (ok && !err.empty()) {
    std::string trace = Get(err);
    size_t at = trace.find("kovran: peak memory");
    if (at != std::string::npos)
      g_peakKb = std::max(g_peakKb, std::atol(trace.c_str() + at + 19));
  }
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// base64 as a user runs it: "base64 [-d] <in >new", the output a new file.
double Base64Run(const fs::path& dir, bool decode, const std::string& in,
                 const std::string& out) {
  std::error_code ec;
  fs::remove(dir / out, ec);
  std::vector<std::string> argv = {"base64"};
  if (decode) argv.push_back("-d");
  return TimedRun(argv, dir, (dir / in).string(), (dir / out).string());
}

// A pseudo-terminal whose screen side is read all the time, as a terminal
// window reads it.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    reader_ = std::thread([this] {
      char buf[65536];
      while (::read(master_, buf, sizeof buf) > 0) {
      }
    });
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) ::close(master_);
  }
  int fd() const { return slave_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::thread reader_;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A station with the parts of one file: 254 staged in work/, the last one
// as the message of the next run, and pristine copies to restore them from.
class DecodeStation {
 public:
  DecodeStation(const std::string& name, const std::vector<TestPart>& parts,
                int unrelated = 0) {
    std::string tmpl =
        (fs::temp_directory_path() / ("kovbench-" + name + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    dir_ = tmpl;
    for (const char* d : {"download", "mail", "work", "converted", "parts"})
      fs::create_directory(dir_ / d);
    Put(dir_ / "KOVRAN.CFG",
        "TEST1\r\ndownload/\r\nmail/MAIL.IN\r\nwork/\r\nconverted/\r\nSYSOP\r\n0 -1 "
        "0\r\n1\r\n");
    for (const TestPart& p : parts) {
      std::string upper = p.name;
      for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      Put(dir_ / "parts" / upper,
          "SP KOVRAN < DL1ABC\r\n" + upper + " <+KOVRAN\r\n\r\n" + p.Text() + "\r\n");
      names_.push_back(upper);
    }
    // Partial transfers of other files, as a busy station keeps them.
    for (int i = 0; i < unrelated; ++i) {
      char other[16];
      std::snprintf(other, sizeof other, "f%05d.p%02x", i / 8, i % 8 + 1);
      Put(dir_ / "work" / other, "x");
    }
  }
  ~DecodeStation() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  bool ok() const { return !dir_.empty(); }
  const fs::path& dir() const { return dir_; }

  // Puts everything back as it was before the run; not timed. The parts are
  // written anew as real files, as staging runs leave them.
  void Reset(size_t staged) {
    std::error_code ec;
    for (const char* d : {"converted", "mail"}) {
      fs::remove_all(dir_ / d, ec);
      fs::create_directory(dir_ / d, ec);
    }
    for (const std::string& n : names_) fs::remove(dir_ / "work" / n, ec);
    fs::remove(dir_ / "work" / "big.7mf", ec);
    for (size_t i = 0; i < staged; ++i)
      fs::copy_file(dir_ / "parts" / names_[i], dir_ / "work" / names_[i],
                    fs::copy_options::overwrite_existing, ec);
    fs::remove(dir_ / "msg.txt", ec);
    fs::copy_file(dir_ / "parts" / names_[staged], dir_ / "msg.txt", ec);
  }

  // One timed run of kovran on the last part (all others staged), or with
  // |staged| parts staged on the next one. |synced|: the staged parts
  // reached the disk long before the run.
  double Run(int consoleFd = -1, size_t staged = 0, bool synced = false,
             const std::string& err = "") {
    Reset(staged != 0 ? staged : names_.size() - 1);
    if (synced) ::sync();
    return TimedRun({KovranBinary(), "msg.txt"}, dir_, "",
                    (dir_ / "console.txt").string(), consoleFd, err);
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
    setenv("KOVRAN_DEBUG", "memory", 1);  // every run reports its peak memory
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
  char goal[48] = "no target";
  if (target < 1e8)
    std::snprintf(goal, sizeof goal, "target <= %.1f: %s", target,
                  ratio <= target ? "met" : "MISSED");
  std::printf(
      "\n%s: median %.2f ms against %.2f ms, min pair ratio %.2f, median %.2f (%s)\n",
      label, Median(a) * 1000, Median(b) * 1000,
      *std::min_element(ratios.begin(), ratios.end()), ratio, goal);
  std::fflush(stdout);
}

void DecodeRunClean(benchmark::State& state) {
  const Figures& f = MakeFigures();
  DecodeStation st("clean", f.clean);
  if (!st.ok()) return state.SkipWithError("no station directory");
  Put(st.dir() / "data.bin", f.data);
  if (TimedRun({"base64", "data.bin"}, st.dir(), "", (st.dir() / "data.b64").string()) <
      0)
    return state.SkipWithError("base64 did not run");
  for (auto _ : state) {
    std::vector<double> kovran, base64, ratios;
    for (int pair = 0; pair < kPairs; ++pair) {
      double k = 0, b = 0;
      for (int job = 0; job < 2; ++job) {
        if ((job == 0) == (pair % 2 == 0)) {
          k = st.Run();
        } else {
          b = Base64Run(st.dir(), true, "data.b64", "out.bin");
        }
      }
      if (k < 0 || b <= 0) return state.SkipWithError("a run failed");
      kovran.push_back(k);
      base64.push_back(b);
      ratios.push_back(k / b);
    }
    if (Get(st.dir() / "converted" / "big.bin") != f.data)
      return state.SkipWithError("the decoded file differs from the original");
    ReportPairs(state, "Decode of the largest file, kovran against base64 -d", kovran,
                base64, ratios, 1.2);
  }
}
BENCHMARK(DecodeRunClean)
    ->Name("DecodeRun/clean")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Pairs of |a| and |b|, the order alternating; false when a run failed.
template <typename A, typename B>
bool Pairs(A a, B b, std::vector<double>* as, std::vector<double>* bs,
           std::vector<double>* ratios) {
  for (int pair = 0; pair < kPairs; ++pair) {
    double x = 0, y = 0;
    for (int job = 0; job < 2; ++job) {
      if ((job == 0) == (pair % 2 == 0)) {
        x = a();
      } else {
        y = b();
      }
    }
    if (x < 0 || y <= 0) return false;
    as->push_back(x);
    bs->push_back(y);
    ratios->push_back(x / y);
  }
  return true;
}

void DecodeRunRepairs(benchmark::State& state) {
  const Figures& f = MakeFigures();
  DecodeStation clean("clean", f.clean);
  DecodeStation damaged("repairs", f.damaged);
  if (!clean.ok() || !damaged.ok()) return state.SkipWithError("no station directory");
  for (auto _ : state) {
    std::vector<double> repairs, plain, ratios;
    if (!Pairs([&] { return damaged.Run(); }, [&] { return clean.Run(); }, &repairs,
               &plain, &ratios))
      return state.SkipWithError("a run failed");
    if (Get(damaged.dir() / "converted" / "big.bin") != f.data)
      return state.SkipWithError("the repaired file differs from the original");
    std::string console = Get(damaged.dir() / "console.txt");
    char row[128];
    std::snprintf(row, sizeof row, "%-12s %3d %3d %6ld  %6ld   %-30s\r", "big.pff", 255,
                  255, 0L, 20145L, "done...");
    if (console.find(row) == std::string::npos)
      return state.SkipWithError("the console does not show 20,145 repairs");
    ReportPairs(state,
                "Decode with 20,145 repairs against the clean decode, console on a file",
                repairs, plain, ratios, 1.5);

    // The console on a terminal: both runs write to the same pseudo-terminal.
    PseudoTerminal tty;
    if (tty.fd() < 0) return state.SkipWithError("no pseudo-terminal");
    std::vector<double> ttyRepairs, ttyPlain, ttyRatios;
    if (!Pairs([&] { return damaged.Run(tty.fd()); }, [&] { return clean.Run(); },
               &ttyRepairs, &ttyPlain, &ttyRatios))
      return state.SkipWithError("a run failed");
    ReportPairs(
        state,
        "Decode with 20,145 repairs on a pseudo-terminal against the clean decode on "
        "a file",
        ttyRepairs, ttyPlain, ttyRatios, 1.5);
  }
}
BENCHMARK(DecodeRunRepairs)
    ->Name("DecodeRun/repairs")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// How often a run read the working directory whole, from its debug trace.
int WorkListings(const fs::path& trace) {
  std::string text = Get(trace);
  int n = 0;
  for (size_t at = 0; (at = text.find("listing work", at)) != std::string::npos; ++at)
    ++n;
  return n;
}

void DecodeRunCrowded(benchmark::State& state) {
  const Figures& f = MakeFigures();
  DecodeStation empty("empty", f.clean);
  DecodeStation crowded("crowded", f.clean, 10000);
  if (!empty.ok() || !crowded.ok()) return state.SkipWithError("no station directory");
  for (auto _ : state) {
    std::vector<double> a, b, ratios;
    if (!Pairs([&] { return crowded.Run(); }, [&] { return empty.Run(); }, &a, &b,
               &ratios))
      return state.SkipWithError("a run failed");
    if (Get(crowded.dir() / "converted" / "big.bin") != f.data)
      return state.SkipWithError("the decoded file differs from the original");
    ReportPairs(
        state, "Decode with 10,000 unrelated files in the working directory against none",
        a, b, ratios, 1.3);

    // A staging run: part 128 arrives with 127 staged.
    std::vector<double> sa, sb, sratios;
    if (!Pairs([&] { return crowded.Run(-1, 127); }, [&] { return empty.Run(-1, 127); },
               &sa, &sb, &sratios))
      return state.SkipWithError("a staging run failed");
    ReportPairs(state, "Staging run with 10,000 unrelated files against none (no target)",
                sa, sb, sratios, 1e9);
    setenv("KOVRAN_DEBUG", "listings,memory", 1);
    double traced = crowded.Run(-1, 127, false, (crowded.dir() / "trace.txt").string());
    setenv("KOVRAN_DEBUG", "memory", 1);
    int listings = WorkListings(crowded.dir() / "trace.txt");
    std::printf(
        "Staging run: the working directory read whole %d time(s) (target <= 1: %s)\n",
        listings, traced > 0 && listings <= 1 ? "met" : "MISSED");
    state.counters["staging_listings"] = listings;
  }
}
BENCHMARK(DecodeRunCrowded)
    ->Name("DecodeRun/crowded")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void DecodeRunSynced(benchmark::State& state) {
  const Figures& f = MakeFigures();
  DecodeStation st("synced", f.clean);
  if (!st.ok()) return state.SkipWithError("no station directory");
  Put(st.dir() / "data.bin", f.data);
  if (Base64Run(st.dir(), false, "data.bin", "data.b64") < 0)
    return state.SkipWithError("base64 did not run");
  for (auto _ : state) {
    std::vector<double> a, b, ratios;
    if (!Pairs([&] { return st.Run(-1, 0, true); },
               [&] { return Base64Run(st.dir(), true, "data.b64", "out.bin"); }, &a, &b,
               &ratios))
      return state.SkipWithError("a run failed");
    ReportPairs(
        state,
        "Decode of parts synced to disk long before, against base64 -d (no target)", a, b,
        ratios, 1e9);
    std::printf("Peak memory of any kovran run so far: %ld kB (target <= 2048: %s)\n",
                g_peakKb, g_peakKb <= 2048 ? "met" : "MISSED");
    state.counters["peak_kb"] = static_cast<double>(g_peakKb);
  }
}
BENCHMARK(DecodeRunSynced)
    ->Name("DecodeRun/synced")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

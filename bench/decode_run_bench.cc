// End-to-end figures of receiving a file: the real kovran, started as the
// host starts it, with the last of the 255 parts of the largest file. The
// other 254 parts are already staged (see bench/decode_station.h). Each run
// is timed from process start to exit, its console sent to a file unless
// said otherwise.
//
//   DecodeRun/clean     against "base64 -d" on a base64 text of the same
//                       file, writing a new file (target: at most 1.2)
//   DecodeRun/floor     against its file-work floor: kovbench_decode_floor
//                       doing the same opens, reads, writes and deletes in
//                       the same order and nothing else (target: at most
//                       1.2), and the instructions of one run (callgrind;
//                       target: at most 11 M)
//   DecodeRun/repairs   one character damaged in every code line but the
//                       last of each part (20,145 repairs), against the clean
//                       run with the console in the same place: both on
//                       /dev/null, both on one pseudo-terminal (target: at
//                       most 1.5 each); and the run on the pseudo-terminal
//                       against the terminal floor, kovbench writing the
//                       same console bytes into it (target: at most 1.2)
//   DecodeRun/crowded   10,000 unrelated files in the working directory,
//                       against an empty one (target: at most 1.3), and a
//                       staging run likewise (listings counted: at most 1)
//   DecodeRun/synced    the staged parts on disk before the run (no target)
//
// The peak memory of every kovran run is kept (target: at most 2 MB). Runs
// are paired in rounds as bench/process_runs.h describes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/decode_station.h"
#include "bench/process_runs.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kTerminalWrite = 65536;
constexpr double kTargetInstructionsM = 11;

// base64 as a user runs it: "base64 [-d] <in >new", the output a new file.
double Base64Run(const fs::path& dir, bool decode, const std::string& in,
                 const std::string& out) {
  std::error_code ec;
  fs::remove(dir / out, ec);
  ProcessRun run{{"base64"}, dir.string()};
  if (decode) run.argv.push_back("-d");
  run.in = Redirect::File((dir / in).string());
  run.out = Redirect::File((dir / out).string());
  return TimedRun(run);
}

bool DecodedRight(const DecodeStation& st, const DecodeFigures& f) {
  return GetFile(st.dir() / "converted" / "big.bin") == f.data;
}

void DecodeRunClean(benchmark::State& state) {
  const DecodeFigures& f = MakeDecodeFigures();
  DecodeStation st("clean", f.clean);
  if (!st.ok()) return state.SkipWithError("no station directory");
  PutFile(st.dir() / "data.bin", f.data);
  if (Base64Run(st.dir(), false, "data.bin", "data.b64") < 0)
    return state.SkipWithError("base64 did not run");
  for (auto _ : state) {
    PairedRuns runs;
    if (!RunPairs([&] { return st.Run(st.ConsoleFile()); },
                  [&] { return Base64Run(st.dir(), true, "data.b64", "out.bin"); },
                  &runs))
      return state.SkipWithError("a run failed");
    if (!DecodedRight(st, f))
      return state.SkipWithError("the decoded file differs from the original");
    ReportPairs(state, "Decode of the largest file, kovran against base64 -d", runs, 1.2);
  }
}
BENCHMARK(DecodeRunClean)
    ->Name("DecodeRun/clean")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void DecodeRunFloor(benchmark::State& state) {
  const DecodeFigures& f = MakeDecodeFigures();
  DecodeStation st("floor", f.clean);
  if (!st.ok()) return state.SkipWithError("no station directory");
  // One untimed run: the console bytes the floor writes as well.
  if (st.Run(st.ConsoleFile()) < 0 || !DecodedRight(st, f))
    return state.SkipWithError("the decode failed");
  const size_t console = GetFile(st.dir() / "console.txt").size();
  const std::string output = "big.bin";
  const Redirect floorConsole = Redirect::File((st.dir() / "floor-console.txt").string());
  if (st.RunFloor(floorConsole, output, f.data.size(), console) < 0 ||
      GetFile(st.dir() / "converted" / output).size() != f.data.size())
    return state.SkipWithError("the decode floor failed");
  for (auto _ : state) {
    PairedRuns runs;
    if (!RunPairs(
            [&] { return st.Run(st.ConsoleFile()); },
            [&] { return st.RunFloor(floorConsole, output, f.data.size(), console); },
            &runs))
      return state.SkipWithError("a run failed");
    ReportPairs(state,
                "Decode of the largest file, kovran against its file-work floor "
                "(kovbench_decode_floor: the same opens, reads, writes and deletes)",
                runs, 1.2, "ms", "floor_ms");
    ReportInstructions(state, "Decode of the largest file",
                       st.Prepare(st.ConsoleFile(), 0, false, nullptr),
                       kTargetInstructionsM);
  }
}
BENCHMARK(DecodeRunFloor)
    ->Name("DecodeRun/floor")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The seconds a plain write loop takes to put |bytes| into the terminal
// |fd| in writes of 64 KB, as kovran writes its console there; -1 on a
// failed write.
double TimedTerminalWrites(int fd, const std::string& bytes) {
  const auto start = std::chrono::steady_clock::now();
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n =
        ::write(fd, bytes.data() + at, std::min(kTerminalWrite, bytes.size() - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    at += static_cast<size_t>(n);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The screen side has read what the run before left, as it has read the
// little a clean run writes before a program starts.
void LetTerminalDrain() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

void DecodeRunRepairs(benchmark::State& state) {
  const DecodeFigures& f = MakeDecodeFigures();
  DecodeStation clean("clean", f.clean);
  DecodeStation damaged("repairs", f.damaged);
  if (!clean.ok() || !damaged.ok()) return state.SkipWithError("no station directory");
  PseudoTerminal tty;
  if (tty.fd() < 0) return state.SkipWithError("no pseudo-terminal");
  for (auto _ : state) {
    // One untimed run with the console on a file shows what the console
    // holds: every repair counted, and the bytes for the terminal floor.
    if (damaged.Run(damaged.ConsoleFile()) < 0)
      return state.SkipWithError("a run failed");
    const std::string console = GetFile(damaged.dir() / "console.txt");
    char row[128];
    std::snprintf(row, sizeof row, "%-12s %3d %3d %6ld  %6ld   %-30s\r", "big.pff", 255,
                  255, 0L, 20145L, "done...");
    if (console.find(row) == std::string::npos)
      return state.SkipWithError("the console does not show 20,145 repairs");

    // Damaged against clean with both consoles in the same place.
    auto likeWithLike = [&](const Redirect& where, const std::string& label,
                            PairedRuns* runs) {
      if (!RunPairs([&] { return damaged.Run(where); }, [&] { return clean.Run(where); },
                    runs)) {
        state.SkipWithError("a run failed");
        return false;
      }
      if (!DecodedRight(damaged, f)) {
        state.SkipWithError("the repaired file differs from the original");
        return false;
      }
      ReportPairs(
          state,
          "Decode with 20,145 repairs against the clean decode, both consoles " + label,
          *runs, 1.5);
      return true;
    };
    PairedRuns quiet, onTty;
    if (!likeWithLike(Redirect::Null(), "on /dev/null", &quiet) ||
        !likeWithLike(Redirect::Fd(tty.fd()), "on one pseudo-terminal", &onTty))
      return;

    // The floor the terminal sets: the same console bytes written into it
    // by kovbench itself in writes of 64 KB, no kovran, alternated pair by
    // pair with the damaged run on it.
    PairedRuns againstTerminal;
    if (!RunPairs(
            [&] {
              LetTerminalDrain();
              return damaged.Run(Redirect::Fd(tty.fd()));
            },
            [&] {
              LetTerminalDrain();
              return TimedTerminalWrites(tty.fd(), console);
            },
            &againstTerminal))
      return state.SkipWithError("a run or a write into the terminal failed");
    ReportPairs(state,
                "Decode with 20,145 repairs on a pseudo-terminal against the terminal "
                "floor (kovbench writing the same " +
                    std::to_string(console.size()) + " console bytes into it)",
                againstTerminal, 1.2, "tty_ms", "tty_floor_ms");
  }
}
BENCHMARK(DecodeRunRepairs)
    ->Name("DecodeRun/repairs")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// How often a run read the working directory whole, from its debug trace.
int WorkListings(const fs::path& trace) {
  std::string text = GetFile(trace);
  int n = 0;
  for (size_t at = 0; (at = text.find("listing work", at)) != std::string::npos; ++at)
    ++n;
  return n;
}

void DecodeRunCrowded(benchmark::State& state) {
  const DecodeFigures& f = MakeDecodeFigures();
  DecodeStation empty("empty", f.clean);
  DecodeStation crowded("crowded", f.clean, 10000);
  if (!empty.ok() || !crowded.ok()) return state.SkipWithError("no station directory");
  for (auto _ : state) {
    PairedRuns decode;
    if (!RunPairs([&] { return crowded.Run(crowded.ConsoleFile()); },
                  [&] { return empty.Run(empty.ConsoleFile()); }, &decode))
      return state.SkipWithError("a run failed");
    if (!DecodedRight(crowded, f))
      return state.SkipWithError("the decoded file differs from the original");
    ReportPairs(
        state, "Decode with 10,000 unrelated files in the working directory against none",
        decode, 1.3);

    // A staging run: part 128 arrives with 127 staged.
    PairedRuns staging;
    if (!RunPairs([&] { return crowded.Run(crowded.ConsoleFile(), 127); },
                  [&] { return empty.Run(empty.ConsoleFile(), 127); }, &staging))
      return state.SkipWithError("a staging run failed");
    ReportPairs(state, "Staging run with 10,000 unrelated files against none", staging,
                0);
    const double traced =
        crowded.Run(crowded.ConsoleFile(), 127, false, "listings,memory");
    const int listings = WorkListings(crowded.dir() / "stderr.txt");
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
  const DecodeFigures& f = MakeDecodeFigures();
  DecodeStation st("synced", f.clean);
  if (!st.ok()) return state.SkipWithError("no station directory");
  PutFile(st.dir() / "data.bin", f.data);
  if (Base64Run(st.dir(), false, "data.bin", "data.b64") < 0)
    return state.SkipWithError("base64 did not run");
  for (auto _ : state) {
    PairedRuns runs;
    if (!RunPairs([&] { return st.Run(st.ConsoleFile(), 0, true); },
                  [&] { return Base64Run(st.dir(), true, "data.b64", "out.bin"); },
                  &runs))
      return state.SkipWithError("a run failed");
    ReportPairs(state, "Decode of parts synced to disk long before, against base64 -d",
                runs, 0);
    const long peakKb = DecodePeakKb();
    std::printf("Peak memory of any kovran run so far: %ld kB (target <= 2048: %s)\n",
                peakKb, peakKb > 0 && peakKb <= 2048 ? "met" : "MISSED");
    state.counters["peak_kb"] = static_cast<double>(peakKb);
  }
}
BENCHMARK(DecodeRunSynced)
    ->Name("DecodeRun/synced")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// End-to-end figure of a file request: the real kovran (found beside
// kovbench) answers a request for a 255-part file, 1,264,800 bytes, from
// process start to exit with its console sent to a file, against base64
// encoding the same file as a process into a new file. Rounds of pairs, the
// order alternating; the figure is the median of the round medians of the
// pair ratios (kovran time / base64 time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_runs.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kLargestFile = 1264800;  // 255 parts
constexpr double kTarget = 1.4;

void WriteText(const fs::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << "\r\n";
}

void BM_FileRequest255Parts(benchmark::State& state) {
  const std::string kovran = BesideKovbench("kovran");
  if (!fs::exists(kovran)) {
    state.SkipWithError("kovran is not built beside kovbench");
    return;
  }
  const fs::path dir = MakeBenchDir("request");
  if (dir.empty()) {
    state.SkipWithError("cannot make a temporary directory");
    return;
  }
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
    PutFile(dir / "download" / "big.zip", data);
  }
  const std::string encoded = (dir / "big.b64").string();
  const std::string mail = (dir / "mail" / "MAIL.IN").string();
  ProcessRun request{{kovran, "msg.txt"}, dir};
  request.out = Redirect::File((dir / "console.txt").string());
  // base64 > new, as a user runs it.
  ProcessRun base64{{"base64", (dir / "download" / "big.zip").string()}, dir};
  base64.out = Redirect::File(encoded);

  std::error_code ec;
  PairedRuns runs;
  bool ok = true;
  for (auto _ : state) {
    ok = RunPairs(
        [&] {
          fs::remove(mail, ec);
          return TimedRun(request);
        },
        [&] {
          fs::remove(encoded, ec);
          return TimedRun(base64);
        },
        &runs);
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
  const double ratio =
      ReportPairs(state, "File request of 255 parts, kovran against base64 > new", runs,
                  kTarget, "kovran_ms", "base64_ms");
  char label[112];
  std::snprintf(label, sizeof label,
                "min %.2f, median of %d round medians of %d pairs; target <= %.1f %s",
                *std::min_element(runs.ratios.begin(), runs.ratios.end()),
                runs.shape.rounds, runs.shape.pairs, kTarget,
                ratio <= kTarget ? "met" : "MISSED");
  state.SetLabel(label);
}

BENCHMARK(BM_FileRequest255Parts)
    ->Name("EndToEnd/FileRequest255Parts")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

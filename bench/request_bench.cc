// End-to-end figures of the file request of the largest file: the real
// kovran (see ProgramPath) answers a request for a 255-part file, 1,264,800
// bytes, from process start to exit with its console sent to a file.
//
//   against base64 encoding the same file as a process into a new file
//   ("base64 file > new"; target: at most 1.0), and beside it against the
//   request floor: kovbench_request_floor doing the same opens, lock steps,
//   reads and appends without encoding (no target); and the instructions
//   of one run (callgrind; target: at most 9 M).
//
// Rounds of pairs, the order alternating, as bench/process_runs.h describes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/process_runs.h"
#include "bench/request_station.h"

namespace {

namespace fs = std::filesystem;

constexpr double kTarget = 1.0;
constexpr double kTargetInstructionsM = 9;

void BM_FileRequest255Parts(benchmark::State& state) {
  if (!fs::exists(ProgramPath("kovran")))
    return state.SkipWithError("no kovran where the programs are measured");
  RequestStation st("request", {});
  if (!st.ok()) return state.SkipWithError("cannot make a temporary directory");
  st.PutDownload("big.zip", LargestFile());
  st.Ask("BIG.ZIP");
  const std::string encoded = (st.dir() / "big.b64").string();
  // base64 > new, as a user runs it.
  ProcessRun base64{{"base64", (st.dir() / "download" / "big.zip").string()},
                    st.dir().string()};
  base64.out = Redirect::File(encoded);
  const ProcessRun request = st.Kovran(false);
  auto kovran = [&] {
    st.ClearMail();
    return TimedRun(request);
  };

  // One untimed run: every part must be written, or the figures mean
  // nothing; its mail and console tell the floor how much to write.
  if (kovran() < 0) return state.SkipWithError("kovran failed");
  const std::string mail = (st.mailDir() / "MAIL.IN").string();
  if (MailMessages(st.mailDir()) != 255)
    return state.SkipWithError("not all 255 parts written");
  const uintmax_t mailBytes = fs::file_size(mail);
  ProcessRun floor{{BesideKovbench("kovbench_request_floor"), "download/big.zip", "255",
                    std::to_string(mailBytes),
                    std::to_string(fs::file_size(st.dir() / "console.txt"))},
                   st.dir().string()};
  floor.out = Redirect::File((st.dir() / "floor-console.txt").string());
  std::error_code ec;
  auto floorRun = [&] {
    st.ClearMail();
    return TimedRun(floor);
  };
  if (floorRun() < 0 || fs::file_size(mail, ec) != mailBytes)
    return state.SkipWithError("the request floor failed");

  for (auto _ : state) {
    PairedRuns runs;
    if (!RunPairs(
            kovran,
            [&] {
              fs::remove(encoded, ec);
              return TimedRun(base64);
            },
            &runs))
      return state.SkipWithError("a run failed (is base64 installed?)");
    if (MailMessages(st.mailDir()) != 255)
      return state.SkipWithError("not all 255 parts written");
    const double ratio =
        ReportPairs(state, "File request of 255 parts, kovran against base64 > new", runs,
                    kTarget, "kovran_ms", "base64_ms");
    PairedRuns againstFloor;
    if (!RunPairs(kovran, floorRun, &againstFloor))
      return state.SkipWithError("a run failed");
    const double floorRatio = ReportPairs(
        state,
        "The same request against its floor (kovbench_request_floor: the same opens, "
        "lock steps, reads and appends, no encoding)",
        againstFloor, 0, "floor_kovran_ms", "floor_ms");
    state.counters["ratio"] = ratio;
    state.counters["floor_ratio"] = floorRatio;
    st.ClearMail();
    ReportInstructions(state, "File request of 255 parts", request, kTargetInstructionsM);
    char label[112];
    std::snprintf(label, sizeof label,
                  "min %.2f, median of %d round medians of %d pairs; target <= %.1f %s",
                  *std::min_element(runs.ratios.begin(), runs.ratios.end()),
                  runs.shape.rounds, runs.shape.pairs, kTarget,
                  ratio <= kTarget ? "met" : "MISSED");
    state.SetLabel(label);
  }
}

BENCHMARK(BM_FileRequest255Parts)
    ->Name("EndToEnd/FileRequest255Parts")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// End-to-end figures of the request of the largest file (255 parts) with a
// mail-file threshold (1,000 KB: the answer fills MAIL.IN and goes on in
// MAIL.000), where the run must find which mail file is current:
//
//   Request/threshold          into an empty mail directory, against its
//                              floor: the same request into a mail
//                              directory holding an empty MAIL.200, as the
//                              mail files stand once a previous run has
//                              rolled over to the last of them, so that the
//                              first name looked at is the current file and
//                              nothing is searched (target: at most 1.05)
//   Request/threshold_crowded  10,000 other files in the mail directory,
//                              against the request into the empty mail
//                              directory plus one listing of the crowded
//                              one, read whole by kovbench itself as kovran
//                              reads a directory (target: at most 1.1)
//
// Runs are paired in rounds as bench/process_runs.h describes; every run
// starts with the mail files of the run before removed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/process_runs.h"
#include "bench/request_station.h"

namespace {

namespace fs = std::filesystem;

constexpr int kThresholdKb = 1000;
constexpr int kParts = 255;
constexpr int kOtherFiles = 10000;

// A station for the large request with the threshold set.
bool Prepare(RequestStation& st) {
  if (!st.ok()) return false;
  st.PutDownload("big.zip", LargestFile());
  st.Ask("BIG.ZIP");
  return true;
}

void RequestThreshold(benchmark::State& state) {
  RequestStation st("threshold", {.thresholdKb = kThresholdKb});
  if (!Prepare(st)) return state.SkipWithError("no station directory");
  auto empty = [&] {
    st.ClearMail();
    return st.Run();
  };
  auto noSearch = [&] {
    st.ClearMail();
    PutFile(st.mailDir() / "MAIL.200", "");
    return st.Run();
  };
  // Untimed runs show that each side writes what it should.
  std::error_code ec;
  if (empty() < 0 || MailMessages(st.mailDir()) != kParts ||
      !fs::exists(st.mailDir() / "MAIL.000", ec))
    return state.SkipWithError("the answer did not roll over to MAIL.000");
  if (noSearch() < 0 || MailMessages(st.mailDir()) != kParts ||
      fs::exists(st.mailDir() / "MAIL.IN", ec))
    return state.SkipWithError("the answer did not go to MAIL.200 alone");
  for (auto _ : state) {
    PairedRuns runs;
    if (!RunPairs(empty, noSearch, &runs)) return state.SkipWithError("a run failed");
    ReportPairs(state,
                "Request of 255 parts with a threshold into an empty mail directory, "
                "against the same into one whose current file is MAIL.200 (no search)",
                runs, 1.05);
  }
}
BENCHMARK(RequestThreshold)
    ->Name("Request/threshold")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void RequestThresholdCrowded(benchmark::State& state) {
  RequestStation crowded("mail-crowded", {.thresholdKb = kThresholdKb});
  RequestStation empty("mail-empty", {.thresholdKb = kThresholdKb});
  if (!Prepare(crowded) || !Prepare(empty) ||
      !FillDirectory(crowded.mailDir(), kOtherFiles, "Host"))
    return state.SkipWithError("no station directory");
  std::vector<double> listings;
  auto withOthers = [&] {
    crowded.ClearMail();
    return crowded.Run();
  };
  auto withoutPlusListing = [&] {
    empty.ClearMail();
    const double run = empty.Run();
    const double listing = TimedListing(crowded.mailDir());
    if (run < 0 || listing < 0) return -1.0;
    listings.push_back(listing);
    return run + listing;
  };
  for (auto _ : state) {
    PairedRuns runs;
    if (!RunPairs(withOthers, withoutPlusListing, &runs))
      return state.SkipWithError("a run failed");
    if (MailMessages(crowded.mailDir()) != kParts)
      return state.SkipWithError("not all 255 parts written");
    ReportPairs(
        state,
        "Request of 255 parts with a threshold and 10,000 other files in the mail "
        "directory, against the same into an empty one plus one listing of the "
        "10,000",
        runs, 1.1);
    std::printf(
        "The listing of the 10,000 (kovbench reading the directory whole): "
        "median %.2f ms\n",
        Median(listings) * 1000);
    state.counters["listing_ms"] = Median(listings) * 1000;
  }
}
BENCHMARK(RequestThresholdCrowded)
    ->Name("Request/threshold_crowded")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// End-to-end figures of lookups that must not grow with the station: a
// small request (10,240 bytes, 3 parts) by the real kovran, console to a
// file, peak memory reported by the program (KOVRAN_DEBUG=memory).
//
//   Request/download100k_lower  the file, lower case on disk and asked for
//                               in upper case, in a download directory of
//                               100,000 other files, against the same in
//                               a download directory of its own (target:
//                               at most 1.2; peak memory at most 2 MB)
//   Request/download100k_mixed  the same with a mixed-case name, which only
//                               a listing finds (no target for the time;
//                               peak memory at most 2 MB)
//   Request/users10000          10,000 users in KOVRAN.CFG, the one who
//                               asks the last of them, against 10 (target:
//                               at most 1.1)
//
// The directory of 100,000 files is made once per kovbench run and shared
// by both download figures. Runs are paired in rounds as
// bench/process_runs.h describes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/process_runs.h"
#include "bench/request_station.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSmallParts = 3;
constexpr long kPeakTargetKb = 2048;

// The download directory of 100,000 files, with small.zip and Mixed.Zip
// among them; removed at the end of kovbench.
class CrowdedDownload {
 public:
  CrowdedDownload() {
    dir_ = MakeBenchDir("download100k");
    if (dir_.empty()) return;
    if (!FillDirectory(dir_, 100000, "File")) {
      Remove();
      return;
    }
    PutFile(dir_ / "small.zip", SmallFile());
    PutFile(dir_ / "Mixed.Zip", SmallFile());
  }
  ~CrowdedDownload() { Remove(); }
  const fs::path& dir() const { return dir_; }

 private:
  void Remove() {
    std::error_code ec;
    if (std::getenv("KOVBENCH_KEEP") != nullptr && !dir_.empty()) {
      std::fprintf(stderr, "kept %s\n", dir_.c_str());
    } else if (!dir_.empty()) {
      fs::remove_all(dir_, ec);
    }
    dir_.clear();
  }
  fs::path dir_;
};

const CrowdedDownload& Download100k() {
  static CrowdedDownload d;
  return d;
}

// A runs against B runs, each from a station whose mail is cleared first;
// both must answer with the three parts. False after SkipWithError.
bool PairStations(benchmark::State& state, RequestStation& a, RequestStation& b,
                  PairedRuns* runs) {
  auto run = [](RequestStation& st) {
    return [&st] {
      st.ClearMail();
      return st.Run();
    };
  };
  if (!RunPairs(run(a), run(b), runs)) {
    state.SkipWithError("a run failed");
    return false;
  }
  if (MailMessages(a.mailDir()) != kSmallParts ||
      MailMessages(b.mailDir()) != kSmallParts) {
    state.SkipWithError("the file was not sent");
    return false;
  }
  return true;
}

void ReportPeak(benchmark::State& state, const char* what, long kb) {
  std::printf("Peak memory of the runs %s: %ld kB (target <= %ld: %s)\n", what, kb,
              kPeakTargetKb, kb > 0 && kb <= kPeakTargetKb ? "met" : "MISSED");
  std::fflush(stdout);
  state.counters["peak_kb"] = static_cast<double>(kb);
}

// The request of |onDisk|, asked for as |title|, from the crowded download
// directory against one holding the file alone.
void DownloadFigure(benchmark::State& state, const std::string& onDisk,
                    const std::string& title, const std::string& label, double target) {
  const CrowdedDownload& crowded = Download100k();
  if (crowded.dir().empty()) return state.SkipWithError("no directory of 100,000 files");
  RequestStation many("dl100k", {.downloadDir = crowded.dir().string() + "/"});
  RequestStation alone("dl-alone", {});
  if (!many.ok() || !alone.ok()) return state.SkipWithError("no station directory");
  alone.PutDownload(onDisk, SmallFile());
  many.Ask(title);
  alone.Ask(title);
  for (auto _ : state) {
    PairedRuns runs;
    if (!PairStations(state, many, alone, &runs)) return;
    ReportPairs(state, label, runs, target);
    ReportPeak(state, "with 100,000 files", many.peakKb());
  }
}

void RequestDownloadLower(benchmark::State& state) {
  DownloadFigure(state, "small.zip", "SMALL.ZIP",
                 "Request of small.zip (asked as SMALL.ZIP) from a download directory of "
                 "100,000 files, against one holding it alone",
                 1.2);
}
BENCHMARK(RequestDownloadLower)
    ->Name("Request/download100k_lower")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void RequestDownloadMixed(benchmark::State& state) {
  DownloadFigure(state, "Mixed.Zip", "MIXED.ZIP",
                 "Request of Mixed.Zip (asked as MIXED.ZIP, found by a listing) from a "
                 "download directory of 100,000 files, against one holding it alone",
                 0);
}
BENCHMARK(RequestDownloadMixed)
    ->Name("Request/download100k_mixed")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void RequestUsers(benchmark::State& state) {
  RequestStation many("users10000", {.otherUsers = 9999});
  RequestStation few("users10", {.otherUsers = 9});
  if (!many.ok() || !few.ok()) return state.SkipWithError("no station directory");
  for (RequestStation* st : {&many, &few}) {
    st->PutDownload("small.zip", SmallFile());
    st->Ask("SMALL.ZIP");
  }
  for (auto _ : state) {
    PairedRuns runs;
    if (!PairStations(state, many, few, &runs)) return;
    ReportPairs(
        state,
        "Small request with 10,000 users in KOVRAN.CFG (the one who asks the last), "
        "against 10",
        runs, 1.1);
  }
}
BENCHMARK(RequestUsers)
    ->Name("Request/users10000")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// kovbench: runs the registered benchmarks, prints the side-by-side ratios of
// the line repair, then measures the codec against base64 on a large file.
//
//   kovbench [--rounds=N] [--pairs=N] [--programs=DIR] [--log=drained]
//            [--no_instructions] [--yardstick_mb=N] [--yardstick_pairs=N]
//            [--no_yardstick] [benchmark flags]
//
// --rounds and --pairs shape the end-to-end figures (10 rounds of 21 pairs
// unless given); the yardstick has its own count of pairs. --programs runs
// the kovran and kovfeed of DIR (an older build, say) instead of those
// beside kovbench; the floor programs always come from beside kovbench.
// --log=drained sends the runs' log lines into a socket of kovbench's own
// instead of the system log; --no_instructions leaves out the counts under
// callgrind.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/process_runs.h"

namespace {

// Prints as usual and keeps each run's rate for the summary.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  explicit CollectingReporter(BenchRates* rates) : rates_(rates) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Rows computed over repetitions and failed runs are left out. Repetitions share one name,
      // so the rate of the last one is kept.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      // A run that carries both counters keeps bytes_per_second, which is looked up last and
      // overwrites the other under the same name.
      for (const char* key : {"items_per_second", "bytes_per_second"}) {
        auto it = run.counters.find(key);
        if (it != run.counters.end()) (*rates_)[run.benchmark_name()] = it->second.value;
      }
    }
  }

 private:
  BenchRates* rates_;
};

// Finds each kind of damage under two names among the collected rates, such as Rebuild/mix/fast
// and Rebuild/mix/reference, and divides the first rate by the second. The kinds must match the
// benchmark names letter for letter; a row that lacks either side, for instance through a filter,
// is left out without a message.
void PrintRepairSummary(const BenchRates& rates) {
  struct Row {
    const char* kind;
    const char* label;
    double target;  // 0: none
  };
  const Row rows[] = {
      {"unrepairable", "no single edit repairs it", 3000},
      {"mix", "one random edit (mix)", 100},
      {"replaced", "one character replaced", 0},
      {"lost", "one character lost", 0},
      {"added", "one character added", 0},
  };
  std::printf("\nLine repair, lines per second (full-length code lines)\n");
  std::printf("  %-28s %12s %12s %9s  %s\n", "damage", "fast", "reference", "ratio",
              "target");
  for (const Row& row : rows) {
    auto fast = rates.find(std::string("Rebuild/") + row.kind + "/fast");
    auto ref = rates.find(std::string("Rebuild/") + row.kind + "/reference");
    if (fast == rates.end() || ref == rates.end() || ref->second <= 0) continue;
    double ratio = fast->second / ref->second;
    std::string target = "-";
    // The unrounded ratio decides: with a target of 100, a ratio of 99.6 is printed as 100x and
    // still counts as MISSED.
    if (row.target > 0) {
      target = ">= " + std::to_string(static_cast<int>(row.target)) +
               (ratio >= row.target ? "  met" : "  MISSED");
    }
    std::printf("  %-28s %12.0f %12.0f %8.0fx  %s\n", row.label, fast->second,
                ref->second, ratio, target.c_str());
  }
}

// Takes only the form name=value, so a bare --rounds stays among the arguments for the benchmark
// library. Once strncmp has found the name, arg[n] is at worst the terminating zero. On a mismatch
// |value| is left as it was.
bool TakeFlag(const char* arg, const char* name, std::string* value) {
  size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  *value = arg + n + 1;
  return true;
}

// A count of at least 1 from |text|, or 0 when it is none.
int Count(const std::string& text) {
  char* end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  // Trailing text, an empty string and values outside 1 to 1000 all give 0: "21x" stops at the x,
  // and strtol clamps an overflowing number far above 1000.
  return end != text.c_str() && *end == '\0' && n >= 1 && n <= 1000 ? static_cast<int>(n)
                                                                    : 0;
}

}  // namespace

int main(int argc, char** argv) {
  YardstickOptions yardstick;
  RunShape shape;
  bool runYardstick = true;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string value;
    if (i > 0 && TakeFlag(argv[i], "--yardstick_mb", &value)) {
      yardstick.megabytes = std::atoll(value.c_str());
    } else if (i > 0 && TakeFlag(argv[i], "--yardstick_pairs", &value)) {
      yardstick.pairs = std::atoi(value.c_str());
    } else if (i > 0 && (TakeFlag(argv[i], "--rounds", &value) ||
                         TakeFlag(argv[i], "--pairs", &value))) {
      const int n = Count(value);
      if (n == 0) {
        std::fprintf(stderr, "kovbench: %s: a count from 1 to 1000 is wanted\n", argv[i]);
        return 1;
      }
      (argv[i][2] == 'r' ? shape.rounds : shape.pairs) = n;
    } else if (i > 0 && TakeFlag(argv[i], "--programs", &value)) {
      std::error_code ec;
      const std::filesystem::path dir = std::filesystem::absolute(value, ec);
      if (ec || !std::filesystem::is_regular_file(dir / "kovran", ec)) {
        std::fprintf(stderr, "kovbench: %s: no kovran in that directory\n", argv[i]);
        return 1;
      }
      SetProgramsDir(dir.string());
    } else if (i > 0 && TakeFlag(argv[i], "--log", &value)) {
      if (value != "drained" && value != "default") {
        std::fprintf(stderr, "kovbench: %s: \"default\" or \"drained\" is wanted\n",
                     argv[i]);
        return 1;
      }
      SetDrainedLog(value == "drained");
    } else if (i > 0 && std::strcmp(argv[i], "--no_instructions") == 0) {
      SetInstructionCounts(false);
    } else if (i > 0 && std::strcmp(argv[i], "--no_yardstick") == 0) {
      runYardstick = false;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
  SetEndToEndShape(shape);
  std::printf(
      "End-to-end figures: %d round(s) of %d pair(s) each, the order alternating; each "
      "figure is the median of the round medians of the pair ratios\n",
      shape.rounds, shape.pairs);
  std::printf("Measured: %s and %s; the floor programs beside kovbench\n",
              ProgramPath("kovran").c_str(), ProgramPath("kovfeed").c_str());
  std::printf("%s\n", DescribeLog().c_str());
  std::fflush(stdout);

  BenchRates rates;
  CollectingReporter reporter(&rates);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintRepairSummary(rates);

  if (runYardstick && yardstick.megabytes > 0 && yardstick.pairs > 0) {
    if (!RunYardstick(yardstick)) return 1;
  }
  return 0;
}

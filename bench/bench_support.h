// Shared pieces of kovbench: the summary of side-by-side figures and the
// yardstick runs against the system's base64.
#ifndef BENCH_BENCH_SUPPORT_H_
#define BENCH_BENCH_SUPPORT_H_

#include <cstdint>
#include <map>
#include <string>

// items (or bytes) per second of each finished benchmark, by name.
using BenchRates = std::map<std::string, double>;

struct YardstickOptions {
  int64_t megabytes = 100;  // size of the test file
  int pairs = 5;            // paired runs, order alternating
};

// Runs base64 and the codec on the same file and prints the median ratios.
// False when the runs cannot be made (no base64, no disk space).
bool RunYardstick(const YardstickOptions& options);

#endif  // BENCH_BENCH_SUPPORT_H_

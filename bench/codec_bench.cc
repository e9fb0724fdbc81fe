// In-memory figures of the codec core: code-line encoding and decoding, and
// the line repair for each kind of damage, fast and reference search.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/code_format.h"
#include "codec/rebuild_reference.h"
#include "codec/tables.h"

namespace {

constexpr int kLines = 1024;

// The standard fixes the output of mt19937, so a given seed yields the same bytes on every run.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

void EncodeLines(benchmark::State& state) {
  std::vector<uint8_t> data = RandomBytes(kLines * kLineBytes, 1);
  std::vector<char> out(kLines * 72);
  for (auto _ : state) {
    for (int i = 0; i < kLines; ++i) {
      // Line i goes to its own slot at i * 72, wider than its 69 characters. The modulo keeps the
      // line number below kLinesPerPart while i runs on to 1023.
      BuildCodeLine(data.data() + i * kLineBytes, i % kLinesPerPart, out.data() + i * 72);
    }
    // Nothing reads the encoded text, so without these two calls the compiler could drop the work
    // being timed.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kLines * kLineBytes);
}
BENCHMARK(EncodeLines);

// Both checks of each line, then its bytes: what the decoder does per line.
void DecodeLines(benchmark::State& state) {
  std::vector<uint8_t> data = RandomBytes(kLines * kLineBytes, 2);
  std::vector<char> lines(kLines * 72);
  for (int i = 0; i < kLines; ++i) {
    BuildCodeLine(data.data() + i * kLineBytes, i % kLinesPerPart, lines.data() + i * 72);
  }
  std::vector<uint8_t> out(kLines * kLineBytes);
  for (auto _ : state) {
    // The lines are undamaged. Summing the mismatches keeps both checks from being optimised away;
    // a mismatch would not stop the line from being decoded.
    int bad = 0;
    for (int i = 0; i < kLines; ++i) {
      const char* line = lines.data() + i * 72;
      bad += TagCrc(line) != ReadLineTag(line).crc;
      bad += LineCheckValue(line) != ReadLineCheck(line);
      DecodeCodeLine(line, out.data() + i * kLineBytes);
    }
    benchmark::DoNotOptimize(bad);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kLines * kLineBytes);
}
BENCHMARK(DecodeLines);

// The order matters: kMix draws a number from 0 to 2 and casts it, so the three repairable kinds
// must stay first. The value also seeds the generator in DamagedLines.
enum class Damage { kReplaced, kLost, kAdded, kUnrepairable, kMix };

// A fixed set of damaged full-length code lines (69 characters and the line
// feed before the damage), the damage at a uniform position.
std::vector<std::string> DamagedLines(Damage damage, int count) {
  // A fixed seed for each kind, such as 104 for kMix, gives the fast and the reference search
  // identical lines.
  std::mt19937 rng(static_cast<uint32_t>(damage) + 100);
  std::vector<std::string> lines;
  for (int n = 0; n < count; ++n) {
    std::vector<uint8_t> bytes = RandomBytes(kLineBytes, rng());
    char built[kLineBufSize];
    BuildCodeLine(bytes.data(), n % kLinesPerPart, built);
    std::string line(built, kLineChars);
    line += '\n';
    auto symbol = [&] { return static_cast<char>(SymbolTable[rng() % kSymbolCount]); };
    auto replace = [&](size_t pos) {
      char c = symbol();
      while (c == line[pos]) c = symbol();
      line[pos] = c;
    };
    Damage kind = damage;
    if (kind == Damage::kMix) kind = static_cast<Damage>(rng() % 3);
    switch (kind) {
      case Damage::kReplaced:
        // Positions 0 to 66 leave the last two of the 69 characters and the line feed untouched.
        replace(rng() % 67);
        break;
      case Damage::kLost:
        line.erase(rng() % 67, 1);
        break;
      case Damage::kAdded:
        line.insert(rng() % 68, 1, symbol());
        break;
      default:  // two changed characters: every candidate is tried
        // The ranges 0 to 32 and 34 to 66 cannot meet, so the second change never undoes the
        // first.
        replace(rng() % 33);
        replace(34 + rng() % 33);
        break;
    }
    lines.push_back(line);
  }
  return lines;
}

void Rebuild(benchmark::State& state, Damage damage, bool fast) {
  std::vector<std::string> lines = DamagedLines(damage, 256);
  char buf[kLineBufSize];
  size_t next = 0;
  int repaired = 0;
  for (auto _ : state) {
    const std::string& line = lines[next];
    next = (next + 1) % lines.size();
    // The search gets a writable buffer, so each pass starts from a fresh copy and the stored line
    // stays damaged for the next round. The length, line feed included, is 69 for a lost
    // character, 70 for a replaced one and 71 for an added one.
    std::memcpy(buf, line.data(), line.size());
    int len = static_cast<int>(line.size());
    repaired += fast ? RebuildLine(buf, len, RebuildMode::kCodeLine)
                     : RebuildLineReference(buf, len, RebuildMode::kCodeLine);
    benchmark::DoNotOptimize(buf);
  }
  benchmark::DoNotOptimize(repaired);
  state.SetItemsProcessed(state.iterations());
}

// Runs during static initialisation, before main, and registers ten benchmarks: five kinds of
// damage with two searches each, under names such as Rebuild/mix/fast.
[[maybe_unused]] const bool kRegistered = [] {
  struct Kind {
    const char* name;
    Damage damage;
  };
  const Kind kinds[] = {{"unrepairable", Damage::kUnrepairable},
                        {"mix", Damage::kMix},
                        {"replaced", Damage::kReplaced},
                        {"lost", Damage::kLost},
                        {"added", Damage::kAdded}};
  for (const Kind& k : kinds) {
    for (bool fast : {true, false}) {
      std::string name =
          std::string("Rebuild/") + k.name + (fast ? "/fast" : "/reference");
      benchmark::RegisterBenchmark(name.c_str(), Rebuild, k.damage, fast);
    }
  }
  return true;
}();

}  // namespace

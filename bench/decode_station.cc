/*
 * Builds a directory in which kovran can decode a file, with a configuration, pristine parts and
 * optional clutter, and times runs in it. Run goes through Prepare, whose Reset clears the results
 * of the run before and stages the parts afresh, and only then does the clock start. RunFloor
 * times a different program from the same starting state. The damaged parts are tried against
 * RebuildLine while they are made, so the number of repairs is known beforehand.
 */
#include "bench/decode_station.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/rebuild.h"

namespace {

namespace fs = std::filesystem;

constexpr int kParts = 255;

// Shared by all stations of the process and only ever raised, so it still covers stations already
// destroyed.
long g_peakKb = 0;

}  // namespace

const DecodeFigures& MakeDecodeFigures() {
  static DecodeFigures f = [] {
    DecodeFigures f;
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
          // A symbol is accepted only when the search reports 1 and restores the exact original.
          // Otherwise step moves on, from 215 back to 1.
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

DecodeStation::DecodeStation(const std::string& name, const std::vector<TestPart>& parts,
                             int unrelated) {
  dir_ = MakeBenchDir(name);
  if (dir_.empty()) return;
  for (const char* d : {"download", "mail", "work", "converted", "parts"})
    fs::create_directory(dir_ / d);
  PutFile(dir_ / "KOVRAN.CFG",
          "TEST1\r\ndownload/\r\nmail/MAIL.IN\r\nwork/\r\nconverted/\r\nSYSOP\r\n0 -1 "
          "0\r\n1\r\n");
  for (const TestPart& p : parts) {
    std::string upper = p.name;
    for (char& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    PutFile(dir_ / "parts" / upper,
            "SP KOVRAN < DL1ABC\r\n" + upper + " <+KOVRAN\r\n\r\n" + p.Text() + "\r\n");
    names_.push_back(upper);
  }
  for (int i = 0; i < unrelated; ++i) {
    char other[16];
    // Eight names share a stem: 0 gives f00000.p01 and 9 gives f00001.p02. They survive Reset,
    // which deletes from work/ only by the names it knows.
    std::snprintf(other, sizeof other, "f%05d.p%02x", i / 8, i % 8 + 1);
    PutFile(dir_ / "work" / other, "x");
  }
}

DecodeStation::~DecodeStation() {
  std::error_code ec;
  if (std::getenv("KOVBENCH_KEEP") != nullptr) {
    std::fprintf(stderr, "kept %s\n", dir_.c_str());
  } else if (!dir_.empty()) {
    fs::remove_all(dir_, ec);
  }
}

// Puts everything back as it was before the run; not timed. The parts are
// written anew as real files, as staging runs leave them.
void DecodeStation::Reset(size_t staged) {
  std::error_code ec;
  for (const char* d : {"converted", "mail"}) {
    fs::remove_all(dir_ / d, ec);
    fs::create_directory(dir_ / d, ec);
  }
  for (const std::string& n : names_) fs::remove(dir_ / "work" / n, ec);
  fs::remove(dir_ / "work" / "big.7mf", ec);
  // The first |staged| parts go to work/ and the next one becomes the message, so |staged| must be
  // below names_.size(): 127 sends part 128.
  for (size_t i = 0; i < staged; ++i)
    fs::copy_file(dir_ / "parts" / names_[i], dir_ / "work" / names_[i],
                  fs::copy_options::overwrite_existing, ec);
  fs::remove(dir_ / "msg.txt", ec);
  fs::copy_file(dir_ / "parts" / names_[staged], dir_ / "msg.txt", ec);
}

ProcessRun DecodeStation::Prepare(const Redirect& console, size_t staged, bool synced,
                                  const char* debug) {
  // Zero means all but the last part, 254 of 255, so it cannot ask for a run with nothing staged.
  Reset(staged != 0 ? staged : names_.size() - 1);
  if (synced) ::sync();
  ProcessRun run{{ProgramPath("kovran"), "msg.txt"}, dir_.string()};
  run.out = console;
  run.err = Redirect::File((dir_ / "stderr.txt").string());
  if (debug != nullptr) run.env = {std::string("KOVRAN_DEBUG=") + debug};
  return run;
}

double DecodeStation::Run(const Redirect& console, size_t staged, bool synced,
                          const char* debug) {
  const double seconds = TimedRun(Prepare(console, staged, synced, debug));
  // A failed run returns a negative value and leaves the peak alone. The figure is read from
  // standard error, hence the need for "memory" in |debug|.
  if (seconds > 0)
    g_peakKb = std::max(g_peakKb, ReportedPeakKb((dir_ / "stderr.txt").string()));
  return seconds;
}

double DecodeStation::RunFloor(const Redirect& console, const std::string& output,
                               size_t outputBytes, size_t consoleBytes) {
  Reset(names_.size() - 1);
  // The parts are STEM.P01 ... STEM.Pnn.
  const std::string& first = names_.front();
  ProcessRun run{{BesideKovbench("kovbench_decode_floor"),
                  first.substr(0, first.find('.')), std::to_string(names_.size()), output,
                  std::to_string(outputBytes), std::to_string(consoleBytes)},
                 dir_.string()};
  run.out = console;
  return TimedRun(run);
}

long DecodePeakKb() { return g_peakKb; }

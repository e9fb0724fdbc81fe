// The stations of the DecodeRun figures: the 255 parts of the largest file,
// 254 of them staged in work/ and the last as the message of the next run,
// with pristine copies in parts/ to stage them anew from before every run.
// The staged parts are real files, copied as a staging run leaves them, so
// that deleting them frees their blocks. KOVBENCH_KEEP=1 keeps the
// directories (and names them) for a look or a profile.
//
//   const DecodeFigures& f = MakeDecodeFigures();
//   DecodeStation st("clean", f.clean);
//   double seconds = st.Run(st.ConsoleFile());  // the last part, 254 staged
#ifndef BENCH_DECODE_STATION_H_
#define BENCH_DECODE_STATION_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/process_runs.h"
#include "codec/code_parts_for_test.h"

// The original file and its parts, clean and with one character damaged in
// every code line but the last of each part (20,145 repairs); made once.
struct DecodeFigures {
  std::string data;
  std::vector<TestPart> clean;
  std::vector<TestPart> damaged;
};
const DecodeFigures& MakeDecodeFigures();

class DecodeStation {
 public:
  // |unrelated| partial transfers of other files wait in work/, as a busy
  // station keeps them.
  DecodeStation(const std::string& name, const std::vector<TestPart>& parts,
                int unrelated = 0);
  ~DecodeStation();
  DecodeStation(const DecodeStation&) = delete;
  DecodeStation& operator=(const DecodeStation&) = delete;

  bool ok() const { return !dir_.empty(); }
  const std::filesystem::path& dir() const { return dir_; }
  Redirect ConsoleFile() const { return Redirect::File((dir_ / "console.txt").string()); }

  // One timed run of kovran with its console to |console|: on the last part
  // with all others staged, or with |staged| parts staged on the next one.
  // |synced|: the staged parts reach the disk before the run. KOVRAN_DEBUG
  // is set to |debug|, which must hold "memory"; standard error goes to
  // stderr.txt in the station. The seconds, or a negative value.
  double Run(const Redirect& console, size_t staged = 0, bool synced = false,
             const char* debug = "memory");
  // The station put back as before every run (not timed) and the kovran run
  // Run would time, with KOVRAN_DEBUG set to |debug| unless it is null.
  ProcessRun Prepare(const Redirect& console, size_t staged = 0, bool synced = false,
                     const char* debug = "memory");
  // One timed run of the decode's file-work floor (bench/floor_decode.cc)
  // on the last part with all others staged, writing |outputBytes| into
  // converted/|output| and |consoleBytes| of console text to |console|.
  double RunFloor(const Redirect& console, const std::string& output, size_t outputBytes,
                  size_t consoleBytes);

 private:
  void Reset(size_t staged);

  std::filesystem::path dir_;
  std::vector<std::string> names_;
};

// The largest resident size any kovran run of a station reported so far, in
// kB, as the program itself reports it (the rusage of a spawned child would
// count the memory of kovbench as well).
long DecodePeakKb();

#endif  // BENCH_DECODE_STATION_H_

// The harness of kovbench's end-to-end figures: real programs run as
// processes, timed from spawn to exit, in pairs of two sides A and B whose
// order alternates, grouped in rounds.
//
//   ProcessRun kovran({ProgramPath("kovran"), "msg.txt"}, dir);
//   kovran.out = Redirect::File(dir + "/console.txt");
//   ProcessRun base64({"base64", "-d"}, dir);
//   ...
//   PairedRuns runs;
//   if (!RunPairs([&] { return TimedRun(kovran); }, [&] { return TimedRun(base64); },
//                 &runs))
//     return state.SkipWithError("a run failed");
//   ReportPairs(state, "kovran against base64 -d", runs, 1.2);
//
// The figure compared with a target is the median of the round medians of
// the pair ratios (A time / B time): a round catches the machine in one
// mood, and the median over rounds keeps one busy stretch from deciding the
// figure. The minimum pair ratio and the median times of each side are
// printed beside it. Every side prepares its run untimed (copies files,
// removes old output) and returns the seconds of the run alone.
#ifndef BENCH_PROCESS_RUNS_H_
#define BENCH_PROCESS_RUNS_H_

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Where a standard stream of a spawned program goes or comes from.
struct Redirect {
  enum class Kind { kNull, kFile, kFd };
  Kind kind = Kind::kNull;
  std::string path;  // kFile: read for stdin, created anew for output
  int fd = -1;       // kFd: an open descriptor of kovbench, such as a terminal

  static Redirect Null() { return {}; }
  static Redirect File(std::string path) { return {Kind::kFile, std::move(path), -1}; }
  static Redirect Fd(int fd) { return {Kind::kFd, "", fd}; }
};

// One program run. |argv[0]| is looked up in PATH unless it holds a "/".
// The program sees kovbench's environment without any KOVRAN_ or KOVFEED_
// variable, so that a switch set by hand does not change the figures, and
// then |env| ("NAME=value" entries).
struct ProcessRun {
  ProcessRun(std::vector<std::string> args, std::string in_dir)
      : argv(std::move(args)), dir(std::move(in_dir)) {}

  std::vector<std::string> argv;
  std::string dir;  // the working directory of the program
  Redirect in, out, err;
  std::vector<std::string> env;
};

// The seconds from spawn to exit (steady clock), or -1 when the program
// could not be started or did not end with status 0.
double TimedRun(const ProcessRun& run);

// The path of |program| in the directory of the kovbench binary, where the
// build puts every program: the floor programs of bench/ always come from
// there.
std::string BesideKovbench(const char* program);

// The path of the measured program |program| ("kovran", "kovfeed"): in the
// directory SetProgramsDir named (kovbench --programs=DIR), so that one
// kovbench measures an older build with the same harness, else beside
// kovbench.
std::string ProgramPath(const char* program);
void SetProgramsDir(const std::string& dir);

// How many rounds of how many pairs a figure is made of; 10 of 21 unless
// main sets others from its flags.
struct RunShape {
  int rounds = 10;
  int pairs = 21;
};
const RunShape& EndToEndShape();
void SetEndToEndShape(const RunShape& shape);

// The times of both sides, pair by pair, and the ratios of each round.
struct PairedRuns {
  RunShape shape;
  std::vector<double> a, b;          // seconds of every run
  std::vector<double> ratios;        // a / b of every pair
  std::vector<double> roundMedians;  // the median ratio of each round
  double Figure() const;             // the median of the round medians
};

// Runs |shape| (EndToEndShape() by default) of a() and b(), A first in
// every other pair counted over all rounds, so that neither side always
// runs first in a round. A side returns its seconds or a negative value when
// the run failed; false then, with what was gathered so far.
bool RunPairs(const std::function<double()>& a, const std::function<double()>& b,
              PairedRuns* out);
bool RunPairs(const std::function<double()>& a, const std::function<double()>& b,
              const RunShape& shape, PairedRuns* out);

// Prints one line: |label| (which names what was compared, A against B), the
// figure, the spread of the round medians, the minimum pair ratio, the
// median times in ms, and |target| with "met" or "MISSED" ("no target" when
// |target| is not positive). Sets the counters "ratio", |msCounter| and
// |baseCounter| of |state|. Returns the figure.
double ReportPairs(benchmark::State& state, const std::string& label,
                   const PairedRuns& runs, double target, const char* msCounter = "ms",
                   const char* baseCounter = "base_ms");

// The median of |values| (the mean of the middle two for an even count); 0
// for none.
double Median(std::vector<double> values);

// A pseudo-terminal whose screen side is read all the time by a thread, as
// a terminal window reads it. The settings are those a new terminal gets.
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  int fd() const { return slave_; }  // the program's side; -1 if none was had

 private:
  int master_ = -1;
  int slave_ = -1;
  std::thread reader_;
};

// A new directory "kovbench-|name|-XXXXXX" in the temporary directory; empty
// when none could be made.
std::string MakeBenchDir(const std::string& name);

// Where the runs write their log line. By default as at a station that
// sets nothing: neither KOVRAN_LOG nor KOVRAN_LOG_SOCKET, so the line goes
// to the system log socket /dev/log (dropped when the machine has none).
// SetDrainedLog(true) (kovbench --log=drained) sends every line into a
// socket of kovbench's own instead, read and dropped as a log daemon would
// take it: for a machine whose log daemon is slow or absent.
void SetDrainedLog(bool drained);
// The socket of the drained log (KOVRAN_LOG_SOCKET of every run); empty for
// the default log, or when it cannot be made (the runs then log as by
// default).
const std::string& BenchLogSocket();
// One line for the start of kovbench: where the log goes and whether this
// machine has a log socket at /dev/log.
std::string DescribeLog();

// The peak memory a kovran run reported on its standard error
// (KOVRAN_DEBUG=memory) in the file |path|, in kB; 0 when none is there.
long ReportedPeakKb(const std::string& path);

// Instruction counts of one run under valgrind's callgrind (stable under
// load), for the figures that have a target in instructions; off with
// kovbench --no_instructions. The run's own standard error is replaced by
// valgrind's report. Prints "|label|: N M instructions (target ...)" or
// "not measured" with the reason. Returns the count, or -1.
void SetInstructionCounts(bool on);
double ReportInstructions(benchmark::State& state, const std::string& label,
                          ProcessRun run, double targetMillions);

// Whole-file helpers for the station directories.
void PutFile(const std::string& path, const std::string& bytes);
std::string GetFile(const std::string& path);

#endif  // BENCH_PROCESS_RUNS_H_

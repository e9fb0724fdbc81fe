// End-to-end figures of correction files, on the largest file (255 parts,
// 1,264,800 bytes) and an error report that lists 18,000 lines spread over
// all parts. Each run is the real kovran from process start to exit with its
// console sent to a file; runs are paired in rounds as bench/process_runs.h
// describes.
//
//   Correction/build  answering the report (254 correction messages) against
//                     the file request of the whole file (target: at most
//                     1.5 times as long)
//   Correction/apply  applying those messages to the metafile (the .cor file
//                     with its continuations staged beside it) against the
//                     clean decode that completes the file from its last part
//                     (target: at most 2 times as long)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/process_runs.h"
#include "codec/code_parts_for_test.h"
#include "codec/codec_context.h"
#include "codec/error_report.h"
#include "codec/metafile.h"
#include "codec/tables.h"
#include "common/dos_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kListed = 18000;

// kovran in |dir| on |arg|, console to a file: seconds, or -1 when it did
// not end with status 0.
double TimeKovran(const fs::path& dir, const std::string& arg) {
  ProcessRun run{{ProgramPath("kovran"), arg}, dir.string()};
  run.out = Redirect::File((dir / "console.txt").string());
  return TimedRun(run);
}

// A station directory, removed at the end.
struct BenchStation {
  explicit BenchStation(const char* name) { dir = MakeBenchDir(name); }
  // KOVBENCH_KEEP=1 keeps the directory for a look at it (or a profile).
  ~BenchStation() {
    std::error_code ec;
    if (std::getenv("KOVBENCH_KEEP") != nullptr) {
      std::fprintf(stderr, "kept %s\n", dir.c_str());
    } else if (!dir.empty()) {
      fs::remove_all(dir, ec);
    }
  }
  // Empties the working, converted and mail directories.
  void Clear() const {
    std::error_code ec;
    for (const char* d : {"work", "converted", "mail"}) {
      fs::remove_all(dir / d, ec);
      fs::create_directories(dir / d, ec);
    }
  }
  fs::path dir;
};

// Everything the two figures share, made once.
struct Setup {
  std::string data;
  uint32_t stamp = 0;
  std::string report;                    // the error report message file
  std::vector<std::string> corrections;  // the answer, message by message
  std::string metafile;                  // pending, with the listed lines missing
  std::vector<TestPart> parts;
};

void Station(const BenchStation& st) {
  std::error_code ec;
  fs::create_directories(st.dir / "download", ec);
  st.Clear();
  PutFile(st.dir / "KOVRAN.CFG",
          "BENCH\r\ndownload/\r\nmail/MAIL.IN\r\nwork/\r\nconverted/\r\n*\r\n0 -1 "
          "0\r\n1\r\n");
}

std::string Message(const std::string& title, const std::string& body) {
  return "SP KOVRAN < DL1ABC\r\n" + title + "\r\nR:261222/0412Z @:DB0OTH\r\n" + body;
}

// The setup, with the original in the download directory of |st|.
const Setup& MakeSetup(const BenchStation& st) {
  static Setup s = [] {
    Setup s;
    s.data = TestData(static_cast<size_t>(kMaxParts) * kPartSize, 17);
    s.stamp = 0x5A8C6E21;
    MetaIndex index;
    index.name = index.longName = "big.bin";
    index.size = static_cast<int32_t>(s.data.size());
    index.timestamp = s.stamp;
    index.linesPerPart = kLinesPerPart;
    std::string meta = s.data;
    for (int32_t g = 0; index.missingCount < kListed; ++g) {
      if (g % kLinesPerPart >= 71) continue;
      index.SetMissing(g);
      ++index.missingCount;
      std::fill(meta.begin() + g * kLineBytes, meta.begin() + (g + 1) * kLineBytes, '\0');
    }
    s.metafile = meta + MetaIndexBytes(index);
    CodecContext ctx;
    ctx.replyCall = "KOVRAN";
    ctx.replyBbs = "BENCH";
    ctx.bbsCall = "DB0OTH";
    size_t from = 0;
    std::string report = BuildErrorReport(index, ctx, &from);
    SealText(&report, from, "7P", "00\n");
    report = report.substr(report.find('\n', report.find('\n') + 1) +
                           1);  // after the send line
    std::string body = report.substr(report.find('\n') + 1);
    body = body.substr(0, body.rfind("/EX"));
    std::string crlf;
    for (char c : body) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    s.report = Message("BIG.ERR <+KOVRAN", crlf);
    s.parts = EncodeForTest(s.data, "big", "bin", s.stamp);
    return s;
  }();
  const std::string original = (st.dir / "download" / "big.bin").string();
  PutFile(original, s.data);
  DosSetTimeStamp(original, s.stamp);
  return s;
}

// Splits a mail file into its messages, each without the "#" line.
std::vector<std::string> SplitMessages(const std::string& mail) {
  std::vector<std::string> out;
  for (size_t at = mail.find("#\r\n"); at != std::string::npos;
       at = mail.find("#\r\n", at)) {
    size_t end = mail.find("/EX\r\n", at);
    if (end == std::string::npos) break;
    out.push_back(mail.substr(at + 3, end - at - 3));
    at = end;
  }
  return out;
}

void CorrectionBuild(benchmark::State& state) {
  BenchStation st("corr-build");
  if (st.dir.empty()) return state.SkipWithError("no station directory");
  Station(st);
  const Setup& s = MakeSetup(st);
  PutFile(st.dir / "request.txt", "SP KOVRAN < DL1ABC\r\nBIG.BIN\r\nThanks.\r\n");
  auto build = [&] {
    st.Clear();
    PutFile(st.dir / "report.txt", s.report);
    return TimeKovran(st.dir, "report.txt");
  };
  auto request = [&] {
    st.Clear();
    return TimeKovran(st.dir, "request.txt");
  };
  for (auto _ : state) {
    PairedRuns runs;
    if (!RunPairs(build, request, &runs)) return state.SkipWithError("a run failed");
    build();
    const size_t messages = SplitMessages(GetFile(st.dir / "mail" / "MAIL.IN")).size();
    if (messages < 250) return state.SkipWithError("the correction messages are missing");
    PutFile(st.dir / "report.txt", s.report);  // for a kept directory
    ReportPairs(state, "Correction files for 18,000 lines against the file request", runs,
                1.5);
  }
}
BENCHMARK(CorrectionBuild)
    ->Name("Correction/build")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void CorrectionApply(benchmark::State& state) {
  BenchStation st("corr-apply");
  if (st.dir.empty()) return state.SkipWithError("no station directory");
  Station(st);
  const Setup& s = MakeSetup(st);
  // The answer to the report, made once by the real kovran.
  PutFile(st.dir / "report.txt", s.report);
  if (TimeKovran(st.dir, "report.txt") < 0)
    return state.SkipWithError("no correction files");
  const std::vector<std::string> answer =
      SplitMessages(GetFile(st.dir / "mail" / "MAIL.IN"));
  auto apply = [&] {
    st.Clear();
    PutFile(st.dir / "work" / "big.7mf", s.metafile);
    for (size_t i = 1; i < answer.size(); ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "BIG.C%02X", static_cast<unsigned>(i));
      PutFile(st.dir / "work" / name, answer[i]);
    }
    PutFile(
        st.dir / "msg.txt",
        Message("BIG.COR <+KOVRAN", answer[0].substr(answer[0].find("\r\n\r\n") + 2)));
    return TimeKovran(st.dir, "msg.txt");
  };
  auto decode = [&] {
    st.Clear();
    for (size_t i = 0; i + 1 < s.parts.size(); ++i) {
      std::string upper = s.parts[i].name;
      for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      PutFile(st.dir / "work" / upper, Message(upper + " <+KOVRAN", s.parts[i].Text()));
    }
    PutFile(st.dir / "msg.txt", Message("BIG.PFF <+KOVRAN", s.parts.back().Text()));
    return TimeKovran(st.dir, "msg.txt");
  };
  for (auto _ : state) {
    PairedRuns runs;
    if (!RunPairs(apply, decode, &runs)) return state.SkipWithError("a run failed");
    apply();
    if (GetFile(st.dir / "converted" / "big.bin") != s.data)
      return state.SkipWithError("the corrected file differs from the original");
    ReportPairs(state, "Applying the correction files against the clean decode", runs,
                2.0);
  }
}
BENCHMARK(CorrectionApply)
    ->Name("Correction/apply")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

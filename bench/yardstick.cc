// The yardstick a user would otherwise reach for: the system's base64 as a
// process on a large file, against the codec in process on the same file,
// reading and writing through the file layer in the same directory. Runs
// are paired, the order alternating, and the median of the pair ratios is
// reported.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "codec/code_format.h"
#include "codec/rebuild.h"
#include "codec/tables.h"
#include "common/dos_file.h"
#include "common/text_reader.h"

// POSIX leaves this declaration to the program; the child is given the same environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Runs "base64 [args] <in >out"; false when it cannot be run or fails.
bool RunBase64(const std::vector<std::string>& args, const std::string& in,
               const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The files are opened in the child, as its standard input and output, so the streams of this
  // process stay as they are.
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> argv;
  std::string name = "base64";
  argv.push_back(name.data());
  // argv needs writable strings. The copies are complete before any pointer is taken, so no later
  // growth of the vector can move them.
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, "base64", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // A child ended by a signal counts as failed, as does a nonzero exit status.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WriteTestFile(const std::string& path, int64_t size) {
  auto out = DosFile::Open(path, OpenMode::kWrite, FileKind::kBinary);
  if (!out) return false;
  // Any start but zero would do: the shifts and XORs below would keep a zero state at zero for
  // ever. Being fixed, it gives the same file each time.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  std::vector<uint64_t> block(8192);
  for (int64_t done = 0; done < size;) {
    for (auto& w : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      w = x;
    }
    // A block is 65,536 bytes, so 1,000,000 bytes take 15 whole blocks and a last write of 16,960.
    size_t n = static_cast<size_t>(std::min<int64_t>(size - done, block.size() * 8));
    if (!out->Write(block.data(), n)) return false;
    done += static_cast<int64_t>(n);
  }
  return out->Close();
}

// Code lines of the whole file, numbered within parts of 80 lines, written
// as text (CR LF).
bool CodecEncode(const std::string& in, const std::string& out) {
  auto src = DosFile::Open(in, OpenMode::kRead, FileKind::kBinary);
  auto dst = DosFile::Open(out, OpenMode::kWrite, FileKind::kText);
  if (!src || !dst) return false;
  uint8_t bytes[kLineBytes];
  char line[kLineBufSize];
  for (int n = 0;; ++n) {
    size_t got = src->Read(bytes, kLineBytes);
    if (got == 0) break;
    // BuildCodeLine packs 62 bytes whatever was read, so a short last line is filled with zeros.
    // The padding is not marked in the output; CodecDecode drops it by the size it is given.
    if (got < kLineBytes) std::fill(bytes + got, bytes + kLineBytes, 0);
    BuildCodeLine(bytes, n % kLinesPerPart, line);
    // Replaces the NUL that BuildCodeLine puts after the 69 characters.
    line[kLineChars] = '\n';
    if (!dst->Write(line, kLineChars + 1)) return false;
    // A short read was the end of the file. A size that is a multiple of 62 ends at the empty read
    // above instead, without an extra line.
    if (got < kLineBytes) break;
  }
  return !src->Error() && dst->Close();
}

// Reads the code lines back, checks both line CRCs (repairing when they
// fail) and writes the bytes.
bool CodecDecode(const std::string& in, const std::string& out, int64_t size) {
  auto src = DosFile::Open(in, OpenMode::kRead, FileKind::kBinary);
  auto dst = DosFile::Open(out, OpenMode::kWrite, FileKind::kBinary);
  if (!src || !dst) return false;
  char line[kLineBufSize];
  int64_t left = size;
  int len;
  TextReader reader(*src);
  while (left > 0 && (len = reader.Read(line, 80)) >= 0) {
    // The length is tested first, so the checks only look at a line with all 69 characters and its
    // line end.
    bool good = len == kLineChars + 1 && TagCrc(line) == ReadLineTag(line).crc &&
                LineCheckValue(line) == ReadLineCheck(line);
    if (!good && RebuildLine(line, len, RebuildMode::kCodeLine) != 1) return false;
    // DecodeCodeLine fills all 62 bytes, but the last line may hold fewer of the file: of
    // 1,000,000 bytes, 16,129 lines give 999,998 and the next one gives 2.
    int count = static_cast<int>(std::min<int64_t>(left, kLineBytes));
    uint8_t bytes[kLineBytes];
    DecodeCodeLine(line, bytes);
    if (!dst->Write(bytes, count)) return false;
    left -= count;
  }
  // Bytes still missing here mean the code file ended too early.
  return left == 0 && dst->Close();
}

bool SameFiles(const std::string& a, const std::string& b) {
  auto fa = DosFile::Open(a, OpenMode::kRead, FileKind::kBinary);
  auto fb = DosFile::Open(b, OpenMode::kRead, FileKind::kBinary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    size_t na = fa->Read(ba.data(), ba.size());
    size_t nb = fb->Read(bb.data(), bb.size());
    // The counts are compared first, so files of different length differ at the latest where the
    // shorter one ends.
    if (na != nb || !std::equal(ba.begin(), ba.begin() + na, bb.begin())) return false;
    if (na == 0) return true;
  }
}

// Takes a copy to sort, so the caller's values stay in pair order. |v| must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The figures of one direction, encoding or decoding. Index i belongs to pair i in all three
// vectors, and a ratio is base64 time over codec time.
struct Pairing {
  std::vector<double> codecSeconds, base64Seconds, ratios;
};

}  // namespace

// Makes the inputs, proves the codec by a round trip, times the pairs and prints the medians.
// False means that a step failed; a missed target is only printed and still returns true.
bool RunYardstick(const YardstickOptions& options) {
  std::string tmpl =
      (std::filesystem::temp_directory_path() / "kovbench-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's in |tmpl|, which is why |dir| is copied from it
  // afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::fprintf(stderr, "kovbench: cannot make a temporary directory\n");
    return false;
  }
  const std::string dir = tmpl;
  auto path = [&](const char* name) { return dir + "/" + name; };
  const int64_t size = options.megabytes * 1000 * 1000;
  bool ok = true;
  // Only reports and clears |ok|. The steps after it test |ok| themselves, so that control still
  // reaches the removal of the directory.
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "kovbench: %s\n", what);
    ok = false;
  };

  std::printf("\nAgainst base64 on %lld MB in %s (%d pairs, order alternating)\n",
              static_cast<long long>(options.megabytes), dir.c_str(), options.pairs);
  std::fflush(stdout);
  if (!WriteTestFile(path("data.bin"), size)) fail("cannot write the test file");
  // The inputs of the decoding runs, made once.
  if (ok && !RunBase64({}, path("data.bin"), path("data.b64")))
    fail("base64 did not run");
  if (ok && !CodecEncode(path("data.bin"), path("data.7pl"))) fail("encoding failed");
  if (ok && !CodecDecode(path("data.7pl"), path("check.bin"), size))
    fail("decoding failed");
  if (ok && !SameFiles(path("data.bin"), path("check.bin"))) {
    fail("decoded file differs from the original");
  }

  Pairing encode, decode;
  for (int pair = 0; ok && pair < options.pairs; ++pair) {
    for (int job = 0; ok && job < 2; ++job) {
      bool codecFirst = pair % 2 == 0;
      // Even pairs run the codec first, odd ones base64: in pair 1, job 0 is not the codec. An
      // advantage of going first or second is thus spread over both.
      bool codec = (job == 0) == codecFirst;
      auto start = Clock::now();
      if (codec) {
        // Old outputs are removed before the clock is restarted, so that discarding their data is
        // not charged to the encoder or decoder.
        std::filesystem::remove(path("out.7pl"));
        std::filesystem::remove(path("out.bin"));
        start = Clock::now();
        if (!CodecEncode(path("data.bin"), path("out.7pl"))) fail("encoding failed");
        encode.codecSeconds.push_back(Seconds(start));
        start = Clock::now();
        // Decodes the file made during preparation, not the out.7pl just written, so that each
        // round reads the same input.
        if (!CodecDecode(path("data.7pl"), path("out.bin"), size))
          fail("decoding failed");
        decode.codecSeconds.push_back(Seconds(start));
      } else {
        // base64 > new, as a user runs it: the old output goes untimed.
        std::filesystem::remove(path("out.b64"));
        std::filesystem::remove(path("out.b64d"));
        start = Clock::now();
        if (!RunBase64({}, path("data.bin"), path("out.b64"))) fail("base64 failed");
        encode.base64Seconds.push_back(Seconds(start));
        start = Clock::now();
        if (!RunBase64({"-d"}, path("data.b64"), path("out.b64d")))
          fail("base64 -d failed");
        decode.base64Seconds.push_back(Seconds(start));
      }
    }
    if (ok) {
      // Both times come from the same pair, so a slowdown of the machine that lasts over the pair
      // largely cancels out. A ratio of 0.4 means that the codec took 2.5 times as long as base64.
      encode.ratios.push_back(encode.base64Seconds.back() / encode.codecSeconds.back());
      decode.ratios.push_back(decode.base64Seconds.back() / decode.codecSeconds.back());
    }
  }
  std::error_code ec;
  // Comes before the test of |ok| so that a failed run leaves no large files behind; an error in
  // removing them is ignored.
  std::filesystem::remove_all(dir, ec);
  if (!ok) return false;

  double mb = static_cast<double>(size) / 1e6;
  std::printf("  %-10s %14s %14s %9s  %s\n", "", "codec MB/s", "base64 MB/s", "ratio",
              "target");
  struct Row {
    const char* name;
    const Pairing& p;
    double target;
  };
  const Row rows[] = {{"encoding", encode, 0.4}, {"decoding", decode, 2.0 / 3.0}};
  for (const Row& row : rows) {
    // This is the median of the ratios, not the ratio of the two medians printed beside it, so the
    // columns need not divide to it exactly.
    double ratio = Median(row.p.ratios);
    std::printf("  %-10s %14.0f %14.0f %9.2f  >= %.2f  %s\n", row.name,
                mb / Median(row.p.codecSeconds), mb / Median(row.p.base64Seconds), ratio,
                row.target, ratio >= row.target ? "met" : "MISSED");
  }
  std::printf(
      "  (MB/s of original data; ratio: median over the pairs of base64 time / "
      "codec time)\n");
  return true;
}

/*
 * Builds a throwaway directory for one benchmark case, runs the kovran program in it and collects
 * its time and peak memory. The constructor writes the configuration and the subdirectories; the
 * caller then adds files and a request message, which must exist before a run because the command
 * names msg.txt. Run() times the command that Kovran() describes, then reads the peak from the
 * captured standard error. Check ok() first: with no directory made, the other paths would be
 * built on an empty one. The free functions supply test data, crowded directories and counts to
 * set beside the runs.
 */
#include "bench/request_station.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "common/file_names.h"

namespace {

namespace fs = std::filesystem;

// Bytes that look like a compressed file.
std::string Noise(size_t size, uint32_t seed) {
  std::string data(size, '\0');
  uint32_t x = seed;
  for (char& c : data) {
    // The product wraps modulo 2^32 by design. The top byte is taken because the low bits of such
    // a generator repeat after short periods.
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return data;
}

// A call of two letters, a digit and three letters, one for each |n| below
// 175,760.
std::string Call(int n) {
  std::string call = "DB";
  call += static_cast<char>('0' + n % 10);
  n /= 10;
  // Least significant letter first: 27 gives digit 7, leaves 2 and so becomes DB7CAA.
  for (int i = 0; i < 3; ++i, n /= 26) call += static_cast<char>('A' + n % 26);
  return call;
}

}  // namespace

RequestStation::RequestStation(const std::string& name, const RequestSettings& settings)
    : settings_(settings) {
  dir_ = MakeBenchDir(name);
  if (dir_.empty()) return;
  for (const char* d : {"download", "mail", "work", "converted"})
    fs::create_directory(dir_ / d);
  std::string cfg =
      "BENCH\r\n" + download() + "\r\nmail/MAIL.IN\r\nwork/\r\nconverted/\r\n*\r\n";
  cfg += std::to_string(settings.thresholdKb) + " -1 0\r\n";
  // With user lines only those listed may download, so the one who asks is
  // looked up among them all.
  cfg += settings.otherUsers > 0 ? "0\r\n" : "1\r\n";
  if (settings.otherUsers > 0) {
    for (int i = 0; i < settings.otherUsers; ++i) cfg += Call(i) + " 1\r\n";
    // Call() yields only names starting with DB, so this line never duplicates one of them. It
    // must match the sender that Ask() writes.
    cfg += "DL1ABC 1\r\n";
  }
  PutFile(dir_ / "KOVRAN.CFG", cfg);
}

RequestStation::~RequestStation() {
  std::error_code ec;
  if (std::getenv("KOVBENCH_KEEP") != nullptr) {
    std::fprintf(stderr, "kept %s\n", dir_.c_str());
  } else if (!dir_.empty()) {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(dir_, ec);
  }
}

std::string RequestStation::download() const {
  return settings_.downloadDir.empty() ? "download/" : settings_.downloadDir;
}

void RequestStation::PutDownload(const std::string& name,
                                 const std::string& bytes) const {
  // Goes to the station's own directory even when settings_.downloadDir points the configuration
  // elsewhere; a shared directory has to be filled separately.
  PutFile(dir_ / "download" / name, bytes);
}

void RequestStation::Ask(const std::string& title) const {
  PutFile(dir_ / "msg.txt", "SP KOVRAN < DL1ABC\r\n" + title + "\r\nThanks.\r\n");
}

void RequestStation::ClearMail() const {
  std::error_code ec;
  const fs::path mail = mailDir();
  fs::remove(mail / "MAIL.IN", ec);
  fs::remove(mail / "MAIL.LCK", ec);
  for (int n = 0; n <= kHighestMailNumber; ++n)
    fs::remove(mail / NumberedMailName(n), ec);
}

// Starts nothing: it only describes the command and its redirections, which Run() hands to
// TimedRun().
ProcessRun RequestStation::Kovran(bool memory) const {
  ProcessRun run{{ProgramPath("kovran"), "msg.txt"}, dir_.string()};
  run.out = Redirect::File((dir_ / "console.txt").string());
  run.err = Redirect::File((dir_ / "stderr.txt").string());
  if (memory) run.env = {"KOVRAN_DEBUG=memory"};
  return run;
}

double RequestStation::Run() {
  const double seconds = TimedRun(Kovran());
  // Keeps the highest peak over all runs of this station; a run without a positive time leaves it
  // unchanged.
  if (seconds > 0)
    peakKb_ = std::max(peakKb_, ReportedPeakKb((dir_ / "stderr.txt").string()));
  return seconds;
}

const std::string& LargestFile() {
  static const std::string data = Noise(1264800, 12345);
  return data;
}

const std::string& SmallFile() {
  static const std::string data = Noise(10240, 54321);
  return data;
}

bool FillDirectory(const fs::path& dir, int count, const std::string& stem) {
  static const char* const kForms[] = {"%s%06d.ZIP", "%s%06d.lzh", "%s%06d.Txt"};
  std::string upper = stem, lower = stem;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int i = 0; i < count; ++i) {
    // With stem "Ab" the names run AB000000.ZIP, ab000001.lzh, Ab000002.Txt, then upper case
    // again.
    const int form = i % 3;
    char name[64];
    std::snprintf(name, sizeof name, kForms[form],
                  (form == 0   ? upper
                   : form == 1 ? lower
                               : stem)
                      .c_str(),
                  i);
    // O_EXCL makes a name that already exists a failure, so success means |count| new entries.
    const int fd =
        ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
  }
  return true;
}

int MailMessages(const fs::path& mailDir) {
  int messages = 0;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(mailDir, ec)) {
    const std::string name = e.path().filename().string();
    // MAIL.IN counts along with the numbered files; the lock shares the prefix but holds no mail.
    if (name.rfind("MAIL.", 0) != 0 || name == "MAIL.LCK") continue;
    std::ifstream in(e.path(), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      // The file is read in binary and getline drops only the LF, so the CR is still there to
      // compare.
      if (line == "#\r") ++messages;
    }
  }
  return messages;
}

double TimedListing(const fs::path& dir) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[32768];
  long n;
  // Each call returns the bytes filled in, 0 at the end and a negative value on failure, so |n|
  // tells the two endings apart after the loop.
  while ((n = ::syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
  }
  ::close(fd);
  if (n < 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

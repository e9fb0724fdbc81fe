// The stations of the request figures: a station directory with its
// KOVRAN.CFG, the download, mail, work and converted directories, a file to
// request and the request message, removed at the end (KOVBENCH_KEEP=1 keeps
// it). Runs are the real kovran with its console to a file and its peak
// memory reported on standard error (KOVRAN_DEBUG=memory), as in the
// decode figures.
//
//   RequestStation st("threshold", {.thresholdKb = 1000});
//   st.PutDownload("big.zip", data);
//   st.Ask("BIG.ZIP");
//   double seconds = st.Run();
#ifndef BENCH_REQUEST_STATION_H_
#define BENCH_REQUEST_STATION_H_

#include <filesystem>
#include <string>
#include <vector>

#include "bench/process_runs.h"

struct RequestSettings {
  // Option 2: empty for the station's own download/, else an absolute path
  // (a directory shared by several stations).
  std::string downloadDir = {};
  int thresholdKb = 0;  // option 7's mail-file threshold; 0: none
  // The user lines after the options; the one who asks is listed last.
  // Option 8 lets users not listed download only when there are none.
  int otherUsers = 0;
};

class RequestStation {
 public:
  RequestStation(const std::string& name, const RequestSettings& settings);
  ~RequestStation();
  RequestStation(const RequestStation&) = delete;
  RequestStation& operator=(const RequestStation&) = delete;

  bool ok() const { return !dir_.empty(); }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path mailDir() const { return dir_ / "mail"; }
  std::string download() const;  // the download directory as configured

  // A file of |bytes| in the station's own download directory.
  void PutDownload(const std::string& name, const std::string& bytes) const;
  // The request message: a file request of DL1ABC titled |title|.
  void Ask(const std::string& title) const;

  // Removes every mail file (MAIL.IN, MAIL.000 ... MAIL.200) and the lock,
  // leaving the other files of the mail directory; not timed.
  void ClearMail() const;

  // The kovran run of this station: the request, console to console.txt,
  // standard error to stderr.txt, with KOVRAN_DEBUG=memory if |memory|.
  ProcessRun Kovran(bool memory = true) const;
  // One timed run of Kovran(); keeps the peak memory it reported. The
  // seconds, or a negative value.
  double Run();
  long peakKb() const { return peakKb_; }

 private:
  std::filesystem::path dir_;
  RequestSettings settings_;
  long peakKb_ = 0;
};

// The original of the large request: 1,264,800 bytes (255 parts).
const std::string& LargestFile();
// A small original: 10,240 bytes (3 parts).
const std::string& SmallFile();

// Fills |dir| with |count| empty files of |stem| and a number ("stem000123"
// with an extension), in upper, lower and mixed case by turns, as a busy
// directory holds them. False when one cannot be made.
bool FillDirectory(const std::filesystem::path& dir, int count, const std::string& stem);

// The mail messages in the mail files of |mailDir| ("#" lines).
int MailMessages(const std::filesystem::path& mailDir);

// The seconds kovbench itself takes to read |dir| whole, as kovran lists a
// directory (getdents64 into 32 KB), no process start; -1 on a failure.
double TimedListing(const std::filesystem::path& dir);

#endif  // BENCH_REQUEST_STATION_H_

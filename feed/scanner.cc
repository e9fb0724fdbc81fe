#include "feed/scanner.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/station_names.h"
#include "feed/dirmes_record.h"
#include "feed/host_settings.h"
#include "feed/message_filter.h"
#include "feed/message_text.h"
#include "feed/output_file.h"
#include "feed/scan_state.h"

namespace {

constexpr const char* kBanner =
    "\nKOVFEED 1.30 - 7PLUS message-directory scanner for KOVRAN, by the kovran "
    "authors\n\n";

// The exit status of a run that scanned: the sum of these bits.
enum StatusBit { kMessageFileBit = 1, kHaltedBit = 2, kStateFileBit = 4 };
// The usage text, or settings, DIRMES.SYS or the output that cannot be
// had: nothing was scanned.
constexpr int kNotScannedStatus = 1;

void Print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// |text| with its line breaks as blanks: a field of a record is one line of
// the output, whatever bytes a damaged record holds.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The BBS of the send line: the leading 1 to 6 letters or digits of |via|,
// or the host's own call when it starts with none.
std::string SendBbs(const std::string& via, const std::string& hostCall) {
  size_t n = 0;
  while (n < via.size() && n < 6 && IsAlnum(via[n])) ++n;
  return n > 0 ? via.substr(0, n) : hostCall;
}

// The progress note of a 7PLUS message: eight blanks (later "Read", "Kill"
// or "ReadKill"), a colon, the number and up to 62 characters of the title.
std::string ProgressNote(const DirmesRecord& r) {
  char number[24];
  std::snprintf(number, sizeof number, "%08ld", static_cast<long>(r.number));
  return "        :" + std::string(number) + " " + OneLine(r.title.substr(0, 62)) + "\n";
}

// The message goes into the output file as an empty line, the send line,
// the title, the lines of the message file and the end line. Its head (up to
// the title), with the output's line ends.
std::string OutputMessageHead(const DirmesRecord& r, const std::string& hostCall) {
  std::string head = "\nS";
  head += r.type;
  head += " " + OneLine(r.to) + " @ " + OneLine(SendBbs(r.via, hostCall)) + " < " +
          OneLine(r.from) + "\n" + OneLine(r.title) + "\n";
  std::string out;
  AppendWithLineEnds(out, head, FeedOutput::LineEnd());
  return out;
}

class Scan {
 public:
  // |lastScan|: the number the scan starts after; |unsaved|: a number the
  // state file must take even when nothing new is scanned (what a run that
  // ended early copied, by the output's records).
  Scan(const FeedSettings& settings, const MessageFilter* filter, bool kill,
       std::optional<int64_t> lastScan, std::optional<int64_t> unsaved, DosFile& dirmes,
       FeedOutput& output)
      : settings_(settings),
        filter_(filter),
        kill_(kill),
        start_(lastScan ? *lastScan + 1 : 0),
        unsaved_(unsaved),
        dirmes_(dirmes),
        output_(output),
        recordSize_(DirmesRecordSize(settings.layout)) {}

  void Run();
  void Finish();
  int status() const { return status_; }
  // The counters and the next number, for the log.
  void Tell(FeedRun* run) const;

 private:
  // The next record of DIRMES.SYS: in place in the stream's buffer when it
  // lies there whole, else read into |copy|; valid until the stream is used
  // again. nullptr at the end, at a trailing part-record and on a read
  // error (noted).
  const uint8_t* NextRecord(uint8_t* copy);
  // Handles one 7PLUS candidate; true when the scan must stop.
  bool ExtractMessage(const DirmesRecord& r, bool withOutput);
  // The message file of |r|, read up to its code header; nullptr when it
  // holds none or cannot be opened or read (a failure printed and counted).
  std::unique_ptr<DosFile> OpenCodeMessage(const DirmesRecord& r);
  // Copies the message |in| of |r| whole into the output and prints its
  // progress |note|, now "Read...". The result of ExtractMessage when the
  // message ends there (a failed output halts the scan; without /k nothing
  // more is done with it), nullopt when it may be killed.
  std::optional<bool> CopyMessage(const DirmesRecord& r, DosFile& in, std::string& note);
  // Writes the kill mark into the record that ends at |next_|.
  bool KillRecord();

  const FeedSettings& settings_;
  const MessageFilter* filter_;
  const bool kill_;
  const int64_t start_;
  const std::optional<int64_t> unsaved_;
  DosFile& dirmes_;
  FeedOutput& output_;
  const size_t recordSize_;
  int64_t next_ = 0;  // offset of the record after the current one
  // The number of the last message record read; none before the first.
  std::optional<int64_t> lastNumber_;
  long scanned_ = 0, extracted_ = 0, killed_ = 0;
  int status_ = 0;
  bool dirmesReadFailed_ = false, dirmesWriteFailed_ = false;
  int dirmesError_ = 0;
};

const uint8_t* Scan::NextRecord(uint8_t* copy) {
  const std::string_view buffered = dirmes_.Buffered();
  if (buffered.size() >= recordSize_) {
    dirmes_.Skip(recordSize_);
    return reinterpret_cast<const uint8_t*>(buffered.data());
  }
  // The record goes on beyond the buffer, or this is the end or a trailing
  // part-record.
  if (dirmes_.Read(copy, recordSize_) < recordSize_) {
    if (dirmes_.Error()) {
      dirmesReadFailed_ = true;
      dirmesError_ = DosErrno();
    }
    return nullptr;
  }
  return copy;
}

void Scan::Run() {
  uint8_t copy[kMaxDirmesRecordSize];
  while (const uint8_t* record = NextRecord(copy)) {
    next_ += static_cast<int64_t>(recordSize_);
    const std::optional<DirmesHead> head = DecodeDirmesHead(record, settings_.layout);
    if (!head) continue;
    lastNumber_ = head->number;
    ++scanned_;
    const bool isNew = head->number >= start_;
    // An old message is looked at only to kill it.
    if (!isNew && (!kill_ || head->status == 'A' || head->status == kStatusKilled))
      continue;
    if (!FilterTakesType(head->type)) continue;
    // Decoded whole before the stream moves on, which reuses its buffer.
    const std::optional<DirmesRecord> r = DecodeDirmesRecord(record, settings_.layout);
    if (r && FilterAccepts(filter_, *r) && ExtractMessage(*r, isNew)) return;
  }
}

std::unique_ptr<DosFile> Scan::OpenCodeMessage(const DirmesRecord& r) {
  const std::string path = MessageFilePath(settings_, r.number);
  auto in = DosFile::Open(path, OpenMode::kRead, FileKind::kText);
  if (!in) {
    std::printf("Error [%d]: Unable to open %s\n", DosErrno(), path.c_str());
    status_ |= kMessageFileBit;
    return nullptr;
  }
  switch (FindCodeHeader(*in)) {
    case Found::kReadError:
      std::printf("Error [%d] while reading %s\n", DosErrno(), path.c_str());
      status_ |= kMessageFileBit;
      in->Close();
      return nullptr;
    case Found::kNone:
      in->Close();
      return nullptr;
    case Found::kHeader:
      break;
  }
  return in;
}

std::optional<bool> Scan::CopyMessage(const DirmesRecord& r, DosFile& in,
                                      std::string& note) {
  note.replace(0, 4, "Read");
  std::string message = OutputMessageHead(r, settings_.hostCall);
  bool readOk = CopyMessageText(in, FeedOutput::LineEnd(), message);
  int readError = DosErrno();
  AppendWithLineEnds(message, "\n/EX\n", FeedOutput::LineEnd());
  if (!output_.Append(message, r.number)) {
    Print(note);
    std::printf("Error [%d] while writing the output file.\nProgram halted.\n",
                output_.error());
    status_ |= kHaltedBit;
    // The message is offered again by the next run: the file holds none
    // of it.
    lastNumber_ = int64_t(r.number) - 1;
    return true;
  }
  if (!readOk) {
    Print(note);
    std::printf("Error [%d] while reading message %ld\n", readError,
                static_cast<long>(r.number));
    status_ |= kMessageFileBit;
    return false;
  }
  ++extracted_;
  if (!kill_) {
    Print(note);
    return false;
  }
  return std::nullopt;
}

bool Scan::ExtractMessage(const DirmesRecord& r, bool withOutput) {
  std::unique_ptr<DosFile> in = OpenCodeMessage(r);
  if (!in) return false;
  std::string note = ProgressNote(r);
  const std::optional<bool> copied =
      withOutput ? CopyMessage(r, *in, note) : std::nullopt;
  in->Close();
  if (copied) return *copied;
  if (r.status != 'F') {
    if (note.compare(0, 4, "Read") == 0) Print(note);
    return false;
  }
  note.replace(note.compare(0, 4, "    ") == 0 ? 0 : 4, 4, "Kill");
  Print(note);
  if (!KillRecord()) return true;
  ++killed_;
  return false;
}

bool Scan::KillRecord() {
  const int64_t at = next_ - static_cast<int64_t>(recordSize_);
  if (!dirmes_.Seek(at + int64_t(kDirmesStatusOffset), SEEK_SET) ||
      !dirmes_.Putc(kStatusKilled) || !dirmes_.Flush()) {
    dirmesWriteFailed_ = true;
    dirmesError_ = DosErrno();
    return false;
  }
  if (!dirmes_.Seek(next_, SEEK_SET)) {
    dirmesReadFailed_ = true;
    dirmesError_ = DosErrno();
    return false;
  }
  return true;
}

void Scan::Tell(FeedRun* run) const {
  run->ranScan = true;
  run->scanned = scanned_;
  run->extracted = extracted_;
  run->killed = killed_;
  const bool scannedNew = lastNumber_ && *lastNumber_ >= start_;
  run->next = scannedNew ? *lastNumber_ + 1 : start_;
  run->halted = (status_ & kHaltedBit) != 0;
}

void Scan::Finish() {
  if (dirmesWriteFailed_ || dirmesReadFailed_) {
    if (dirmesWriteFailed_) {
      std::printf(
          "\nWARNING! WARNING!\nError [%d] while writing DIRMES.SYS for message %06lld\n",
          dirmesError_, static_cast<long long>(lastNumber_.value_or(0)));
    } else {
      std::printf("\nError [%d] while reading DIRMES.SYS, last message read %06lld\n",
                  dirmesError_, static_cast<long long>(lastNumber_.value_or(0)));
    }
    Print("Program halted.\n");
    status_ |= kHaltedBit;
  }
  dirmes_.Close();
  std::printf("\nScanned message: %06ld\n", scanned_);
  std::printf("7Plus extracted: %06ld\n", extracted_);
  if (kill_) std::printf("7Plus killed   : %06ld\n", killed_);
  // A directory without a single message scanned holds nothing new either.
  const bool scannedNew = lastNumber_ && *lastNumber_ >= start_;
  // Message numbers are 32-bit; the one after the last can be 2^31.
  std::printf("\nNext 7Plus extraction from message: %08lld\n",
              static_cast<long long>(scannedNew ? *lastNumber_ + 1 : start_));
  // Written while the output is still locked, so that the next run, which
  // reads the state under the same lock, starts after what this one copied.
  const std::optional<int64_t> state = scannedNew ? lastNumber_ : unsaved_;
  if (state && !WriteLastScan(static_cast<int32_t>(*state))) {
    Print("Error while writing KOVFEED.NBR\n\n");
    status_ |= kStateFileBit;
  } else {
    output_.DropRecords();
  }
  output_.Close();
}

std::optional<int64_t> OptionalNumber(std::optional<int32_t> number) {
  if (!number) return std::nullopt;
  return *number;
}

// The number the scan starts after, taken while the output is locked:
// another run may have written KOVFEED.NBR since the first look, and a run
// that ended early may have left messages whole in the output after the
// number there (|lastWhole|, by the output's records). The later of the two;
// when it is |lastWhole|, the state file must take it (|*unsaved|).
std::optional<int64_t> LastScanUnderTheLock(std::optional<int64_t> lastWhole,
                                            std::optional<int64_t>* unsaved) {
  std::optional<int64_t> last = OptionalNumber(ReadLastScan());
  if (lastWhole && (!last || *lastWhole > *last)) last = *unsaved = lastWhole;
  return last;
}

// Reads KOVFEED.NBR and says where the extraction starts by it.
std::optional<int32_t> ShowLastScan() {
  // Other runs write KOVFEED.NBR while this one waits for the output: the
  // current directory is always asked of the file system.
  DosBypassListing("");
  std::optional<int32_t> lastScan = ReadLastScan();
  if (!lastScan) {
    Print(
        "WARNING!!!!!!   Error opening or reading KOVFEED.NBR\n7Plus extraction start "
        "from the first message.\n\n\n");
  } else {
    std::printf(
        "Last scanned message: %ld     7Plus extraction start from message: %lld\n\n",
        static_cast<long>(*lastScan), static_cast<long long>(*lastScan) + 1);
  }
  return lastScan;
}

// True when the host's settings could be read; else says why not, and in
// run->stopped for the log.
bool SettingsUsable(const SettingsResult& settings, FeedRun* run) {
  if (settings.status == SettingsRead::kOpenFailed) {
    std::printf("Error: Unable to open %s\n\n", settings.source.c_str());
    run->stopped = "Error: Unable to open " + settings.source;
    return false;
  }
  if (settings.status == SettingsRead::kIncomplete) {
    std::printf("Error while reading %s\n\n", settings.source.c_str());
    run->stopped = "Error while reading " + settings.source;
    return false;
  }
  return true;
}

}  // namespace

int RunScan(const std::vector<std::string>& args, FeedRun* run) {
  FeedRun ignored;
  if (run == nullptr) run = &ignored;
  Print(kBanner);
  if (args.empty()) {
    Print("Usage: KOVFEED <outfile> [/k]\n/k kill the file after copy\n\n");
    run->stopped = "no output file named";
    return kNotScannedStatus;
  }
  const bool kill = args.size() >= 2 && UpperAscii(args[1]) == "/K";
  if (kill) Print("KILL option enabled.\n");

  const std::optional<int32_t> lastScan = ShowLastScan();
  SettingsResult settings = ReadFeedSettings();
  if (!SettingsUsable(settings, run)) return kNotScannedStatus;

  std::optional<MessageFilter> filter = LoadMessageFilter(kMessageFilterName);

  auto dirmes =
      DosFile::Open(settings.settings.dirmesPath, OpenMode::kUpdate, FileKind::kBinary);
  if (!dirmes) {
    Print("Error: Unable to open DIRMES.SYS file.\n\n");
    run->stopped = "Error: Unable to open DIRMES.SYS file.";
    return kNotScannedStatus;
  }
  std::unique_ptr<FeedOutput> output = FeedOutput::Open(args[0]);
  FeedRecordsSettled settled;
  if (output) settled = output->Settle();
  if (!output || !settled.ok) {
    Print("Error: Unable to open output file.\n\n");
    run->stopped = "Error: Unable to open output file.";
    dirmes->Close();
    return kNotScannedStatus;
  }
  std::optional<int64_t> unsaved;
  const std::optional<int64_t> from = LastScanUnderTheLock(settled.lastWhole, &unsaved);
  if (from != OptionalNumber(lastScan)) {
    std::printf(
        "KOVFEED.NBR brought up to date: 7Plus extraction start from message: %lld\n\n",
        static_cast<long long>(from ? *from + 1 : 0));
  }

  Scan scan(settings.settings, filter ? &*filter : nullptr, kill, from, unsaved, *dirmes,
            *output);
  scan.Run();
  scan.Finish();
  scan.Tell(run);
  return scan.status();
}

void LogFeedRun(const std::vector<std::string>& args, const FeedRun& run, int status,
                const RunClock& clock) {
  std::string line;
  if (!args.empty()) {
    line = args[0];
    if (args.size() >= 2 && UpperAscii(args[1]) == "/K") line += " /k";
    line += ": ";
  }
  if (!run.ranScan) {
    line += run.stopped;
  } else {
    line += std::to_string(run.scanned) + (run.scanned == 1 ? " message" : " messages") +
            " scanned, " + std::to_string(run.extracted) + " copied";
    if (args.size() >= 2 && UpperAscii(args[1]) == "/K")
      line += ", " + std::to_string(run.killed) + " killed";
    if (run.halted) line += ", scan halted";
    line += ", next scan from message " + std::to_string(run.next);
  }
  line += "; status " + std::to_string(status) + ", " + clock.Elapsed();
  WriteRunLog("kovfeed", status == 0 ? LogLevel::kInfo : LogLevel::kError, line);
}

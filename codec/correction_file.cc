#include "codec/correction_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/code_format.h"
#include "codec/error_report.h"
#include "codec/line_io.h"
#include "codec/tables.h"
#include "common/ascii_case.h"
#include "common/byte_scan.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "common/mail_sink.h"

namespace {

constexpr int kReportLineMax = 80;
constexpr size_t kTokenMax = 32;
constexpr uint16_t kEndOfPart = 0xFFF;
// Bytes of one correction line: the 69 characters and the line end.
constexpr int kCorrectionLineBytes = 71;
// What each piece adds to a message's running size: its characters, and one
// for the CR of every line end.
constexpr int32_t kPartLineCount = 7;
constexpr int32_t kNumberLineCount = 8;

// The missing-line list of a report: hexadecimal words separated by blanks or
// line ends.
class TokenReader {
 public:
  explicit TokenReader(DosFile& in) : in_(in) {}
  TokenReader(const TokenReader&) = delete;
  TokenReader& operator=(const TokenReader&) = delete;

  // The next word (cut to kTokenMax characters), or false at the end; the
  // text stays valid until the next call. The list is read a block at a
  // time, so |in|'s position runs ahead.
  bool Next(std::string_view* token) {
    *token = {};
    for (;;) {
      if (pos_ == end_ && !Refill()) return false;
      if (!IsBlank(*pos_)) break;
      ++pos_;
    }
    const char* start = pos_;
    while (pos_ < end_ && !IsBlank(*pos_)) ++pos_;
    if (pos_ < end_) {  // the whole word lies in the block
      *token = std::string_view(start, std::min<size_t>(pos_ - start, kTokenMax));
      return true;
    }
    // A word that the block's end cuts: collected across the blocks.
    long_.assign(start, std::min<size_t>(pos_ - start, kTokenMax));
    while (Refill()) {
      start = pos_;
      while (pos_ < end_ && !IsBlank(*pos_)) ++pos_;
      long_.append(start, std::min<size_t>(pos_ - start, kTokenMax - long_.size()));
      if (pos_ < end_) break;
    }
    *token = long_;
    return true;
  }
  // Whether the list ended in a read error rather than at its end.
  bool Failed() const { return in_.Error(); }

 private:
  static bool IsBlank(char c) { return kBlanks[static_cast<unsigned char>(c)]; }
  // The blanks between words: space, TAB, LF, VT, FF and CR.
  static constexpr std::array<bool, 256> kBlanks = [] {
    std::array<bool, 256> t{};
    for (int c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] = true;
    return t;
  }();
  bool Refill() {
    pos_ = block_;
    end_ = block_ + in_.Read(block_, sizeof block_);
    return pos_ < end_;
  }
  DosFile& in_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  std::string long_;
  char block_[kStreamBuffer];
};

// |token| as ReadHex reads it; the usual word of up to three hex digits
// without a copy.
int HexOf(std::string_view token) {
  // The value of each hex digit, 16 for any other character.
  static constexpr std::array<uint8_t, 256> kDigits = [] {
    std::array<uint8_t, 256> t{};
    t.fill(16);
    for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<uint8_t>(c);
    for (int c = 0; c < 6; ++c) t['A' + c] = t['a' + c] = static_cast<uint8_t>(10 + c);
    return t;
  }();
  if (!token.empty() && token.size() <= 3) {
    unsigned value = 0, any = 0;
    for (char c : token) {
      const unsigned d = kDigits[static_cast<unsigned char>(c)];
      any |= d;
      value = value << 4 | (d & 15);
    }
    if (any < 16) return static_cast<int>(value);
  }
  char text[kTokenMax + 1];
  token.copy(text, token.size());
  text[token.size()] = '\0';
  return ReadHex(text);
}

// The words of the list with their values (HexOf), taken from the report
// by the walk that counts and given again to the walk that sends, so that
// the list is read and its words are read as numbers once.
class WordTape {
 public:
  explicit WordTape(TokenReader& in) : in_(&in) {}
  WordTape(const WordTape&) = delete;
  WordTape& operator=(const WordTape&) = delete;

  // The next word and its value, or false at the end. While recording, the
  // text stays valid until the next call; played back, only the last word
  // read (the one that ends the list) has its text.
  bool Next(int* value, std::string_view* token) {
    if (in_ != nullptr) {
      if (!in_->Next(token)) {
        lastWord_ = {};
        return false;
      }
      *value = HexOf(*token);
      values_.push_back(*value);
      lastWord_ = *token;
      return true;
    }
    *token = {};
    if (played_ == values_.size()) return false;
    *value = values_[played_++];
    if (played_ == values_.size()) *token = last_;
    return true;
  }
  bool Failed() const { return in_ != nullptr ? in_->Failed() : failed_; }
  // Ends the recording; the words are played back from the first on.
  void Rewind() {
    if (in_ != nullptr) {
      last_.assign(lastWord_);
      failed_ = in_->Failed();
      in_ = nullptr;
    }
    played_ = 0;
  }

 private:
  TokenReader* in_;
  std::vector<int> values_;
  std::string_view lastWord_;
  std::string last_;
  bool failed_ = false;
  size_t played_ = 0;
};

// Writes "<lead><hex>:\n" at |out| and returns its end: |value| in
// upper-case hexadecimal, at least |width| digits (at most eight).
char* PutNumberLine(char* out, std::string_view lead, unsigned value, int width) {
  std::memcpy(out, lead.data(), lead.size());
  out += lead.size();
  int n = 1;
  while (n < 8 && (value >> (4 * n)) != 0) ++n;
  for (int pad = width - n; pad > 0; --pad) *out++ = '0';
  for (int i = n - 1; i >= 0; --i) *out++ = "0123456789ABCDEF"[(value >> (4 * i)) & 15];
  *out++ = ':';
  *out++ = '\n';
  return out;
}

// A file name from a report names a file in the original's directory.
bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string::npos;
}

// What every message of one answer shares.
struct Answer {
  DosFile* original;
  int64_t length;
  uint32_t stamp;
  int linesPerPart;
  int32_t limit;
  std::string stem;   // lower case
  std::string block;  // the two opening lines
  const CodecContext* ctx;
};

// Walks the list once. A dry walk only counts the messages, so that an answer
// that cannot be named is refused before anything is mailed; a real walk
// builds each message, seals it and appends it.
class CorrectionWriter {
 public:
  CorrectionWriter(const Answer& answer, bool dry, MailLockHold* lock)
      : a_(answer), dry_(dry), lock_(lock) {}

  ResultCode Run(WordTape& tokens);
  uint32_t reportedStamp() const { return reportedStamp_; }
  // The correction files begun so far.
  int files() const { return next_; }

 private:
  ResultCode Open();
  ResultCode Close(bool last);
  ResultCode PutLine(int part, int line);
  ResultCode PutRun();
  AppendResult Mail();
  const uint8_t* ReadOriginal(int64_t at, size_t lines);
  void EndOfList(std::string_view token) {
    char text[kTokenMax + 1];
    token.copy(text, token.size());
    text[token.size()] = '\0';
    unsigned long long stamp = 0;
    if (std::sscanf(text, "[%llX]", &stamp) == 1)
      reportedStamp_ = static_cast<uint32_t>(stamp);
    if (dry_) return;
    // The lines before the list's end are built before its line end shows.
    runResult_ = PutRun();
    if (runResult_ == kNoErrors) std::fputs("\n", stdout);
  }

  const Answer& a_;
  const bool dry_;
  MailLockHold* lock_;
  int next_ = 0;  // 0: STEM.COR, then the continuations
  int32_t count_ = 0;
  bool partLineWritten_ = false;
  std::string msg_;
  size_t bodyStart_ = 0;
  // The lines made here, msg_[ownStart_, ownEnd_): part, number, code, seal
  // and stop lines, which hold no control byte. Before them the framing and
  // the opening lines, after them the close: text from elsewhere.
  size_t ownStart_ = 0;
  size_t ownEnd_ = 0;
  // The message in the form of the mail file, when that is not msg_ itself;
  // kept from message to message, so that its room is made once.
  std::string form_;
  // The lines counted but not yet built: lines runLine_ on of the part at
  // runAt_ in the original, which follow each other in the list and in one
  // message, at most a part's worth. They are built together.
  int runLine_ = 0;
  int64_t runAt_ = 0;
  size_t runLines_ = 0;
  ResultCode runResult_ = kNoErrors;  // of the run that the list's end built
  // The part of the original read last: the lines a report lists for one
  // part come from one read.
  uint8_t window_[kPartSize];
  int64_t windowStart_ = 0;
  int64_t windowEnd_ = 0;
  // The lines of a run that the original ends within, zeros past its end.
  uint8_t room_[kPartSize];
  uint32_t reportedStamp_ = 0;
};

ResultCode CorrectionWriter::Open() {
  if (next_ > kMaxContinuations) return Failed(kInvalidReport);
  std::string name =
      next_ == 0 ? CorrectionFileName(a_.stem) : ContinuationFileName(a_.stem, next_);
  ++next_;
  count_ = static_cast<int32_t>(a_.block.size()) + 1;
  partLineWritten_ = false;
  if (dry_) return kNoErrors;
  const CodecContext& ctx = *a_.ctx;
  if (!ctx.mail->CheckRollover()) return FailedUnmailed(kMailNotOpened);
  // Built in the room of the message before, which is kept.
  msg_.clear();
  msg_.append("#\n").append(ctx.replyType).append(" ").append(ctx.replyCall);
  msg_.append(" @ ").append(ctx.replyBbs).append(" < ").append(ctx.bbsCall).append("\n");
  msg_.append(ctx.subDir).append(name).append(" <+KOVRAN\n\n");
  bodyStart_ = msg_.size();
  msg_ += a_.block;
  ownStart_ = msg_.size();
  std::printf("Compiling: '%s'\r", LowerAscii(name).c_str());
  std::fflush(stdout);
  return kNoErrors;
}

ResultCode CorrectionWriter::Close(bool last) {
  if (dry_) return kNoErrors;
  if (ResultCode r = PutRun(); r != kNoErrors) return r;
  // The sealed block runs from the "7PLUS correction:" line through the
  // " P00:" line. Every line between is a part, number or code line: short,
  // without a CR, and none begins " P00:" (parts count from 1, and code
  // characters are never blanks). So the block is this one run of bytes, and
  // its CRC is taken in one pass rather than by looking for it line by line.
  msg_ += " P00:\n";
  const size_t sealEnd = msg_.size();
  msg_ += "________\n stop_text.\n";
  ownEnd_ = msg_.size();
  if (last && reportedStamp_ != 0 && reportedStamp_ != a_.stamp)
    msg_ += ResultText(kReportTimeDiffers);
  msg_ += "\n/EX\n";
  const size_t sealStart = bodyStart_ + a_.block.find('\n') + 1;
  if (msg_.compare(sealStart, 2, "7P") != 0) return Failed(kInvalidReport);
  const std::string field =
      SealFieldOf(std::string_view(msg_).substr(sealStart, sealEnd - sealStart));
  msg_.replace(sealEnd, field.size(), field);
  if (!lock_->Take()) return FailedUnmailed(kMailNotOpened);
  switch (Mail()) {
    case AppendResult::kOk:
      return kNoErrors;
    case AppendResult::kOpenFailed:
      return FailedUnmailed(kMailNotOpened);
    case AppendResult::kWriteFailed:
      break;
  }
  return FailedUnmailed(kMailWriteError);
}

// Appends the message, sealed, in the form of the mail file. The seal is
// taken over the lines as they read with "\n" line ends and control bytes,
// so the message is built so and put in that form here: only the text from
// elsewhere through the sink's MailForm, the lines made here given the line
// end of the mail file without a look for control bytes. A sink whose form
// changes the length of that text, or whose line end is neither LF nor
// CR LF, gets the message through Append.
AppendResult CorrectionWriter::Mail() {
  MailSink& mail = *a_.ctx->mail;
  const std::string_view lineEnd = mail.LineEnd();
  const std::string_view text = msg_;
  const std::string head = mail.MailForm(text.substr(0, ownStart_));
  const std::string tail = mail.MailForm(text.substr(ownEnd_));
  const std::string_view own = text.substr(ownStart_, ownEnd_ - ownStart_);
  if (lineEnd == "\n" && head.size() == ownStart_ &&
      tail.size() == text.size() - ownEnd_) {
    msg_.replace(0, head.size(), head);
    msg_.replace(ownEnd_, tail.size(), tail);
    return mail.AppendInMailForm(msg_);
  }
  if (lineEnd != "\r\n") return mail.Append(msg_);
  // Room for every byte of the lines as CR LF: made once, for the largest.
  const size_t room = head.size() + 2 * own.size() + tail.size();
  if (form_.size() < room) form_.resize(room);
  char* out = form_.data();
  std::memcpy(out, head.data(), head.size());
  char* end = CopyWithCrLf(out + head.size(), own.data(), own.size());
  std::memcpy(end, tail.data(), tail.size());
  end += tail.size();
  return mail.AppendInMailForm(std::string_view(out, static_cast<size_t>(end - out)));
}

// The |lines| * 62 bytes of the original at |at| (at most a part's worth),
// zeros past its end: where they lie in the part read last, or copied into
// room_ when the original ends within them. Null when the original cannot
// be read.
const uint8_t* CorrectionWriter::ReadOriginal(int64_t at, size_t lines) {
  const int64_t want = static_cast<int64_t>(lines) * kLineBytes;
  if (at < windowStart_ || at + want > windowEnd_) {
    if (!a_.original->Seek(at, SEEK_SET)) return nullptr;
    size_t got = a_.original->Read(window_, sizeof window_);
    if (a_.original->Error()) return nullptr;
    windowStart_ = at;
    windowEnd_ = at + static_cast<int64_t>(got);
  }
  const uint8_t* bytes = window_ + (at - windowStart_);
  const int64_t n = std::min<int64_t>(want, windowEnd_ - at);
  if (n == want) return bytes;
  std::memset(room_, 0, static_cast<size_t>(want));
  if (n > 0) std::memcpy(room_, bytes, static_cast<size_t>(n));
  return room_;
}

// Builds the run of lines counted last, each line's number line and code
// line, and empties it. The code lines are built at once, a number line in
// the line end of each: the line end of the one before it, then " Lxxx:"
// with its digits filled in afterwards. All but the first number line have
// three digits, as a run never reaches line 0x1000.
ResultCode CorrectionWriter::PutRun() {
  if (runLines_ == 0) return kNoErrors;
  const size_t lines = runLines_;
  runLines_ = 0;
  const uint8_t* bytes = ReadOriginal(runAt_, lines);
  if (bytes == nullptr) return Failed(kFileNotFound);
  char first[16];
  char* firstEnd = PutNumberLine(first, " L", static_cast<unsigned>(runLine_), 3);
  const size_t firstSize = static_cast<size_t>(firstEnd - first);
  constexpr std::string_view kLineEnd = "\n L000:\n";
  constexpr size_t kStride = kLineChars + kLineEnd.size();
  const size_t start = msg_.size();
  // The line end of the last line brings a number line too many, cut off.
  msg_.resize(start + firstSize + lines * kStride);
  char* out = msg_.data() + start;
  std::memcpy(out, first, firstSize);
  out += firstSize;
  BuildCodeLines(bytes, lines, runLine_, kLineEnd, out);
  for (size_t i = 1; i < lines; ++i) {
    const unsigned value = static_cast<unsigned>(runLine_) + static_cast<unsigned>(i);
    char* digits = out + i * kStride - 5;  // after " L"
    digits[0] = "0123456789ABCDEF"[(value >> 8) & 15];
    digits[1] = "0123456789ABCDEF"[(value >> 4) & 15];
    digits[2] = "0123456789ABCDEF"[value & 15];
  }
  msg_.resize(start + firstSize + lines * kStride - (kLineEnd.size() - 1));
  return kNoErrors;
}

// Line |line| of part |part|. A line that begins past the end of the
// original is not sent at all, and a part none of whose lines is sent gets
// no part line. A full message is closed only when a line for the next one
// comes: no continuation goes out without a line, and the last message sent
// is the one that the end of the list closes.
ResultCode CorrectionWriter::PutLine(int part, int line) {
  const int64_t at =
      (static_cast<int64_t>(a_.linesPerPart) * (part - 1) + line) * kLineBytes;
  if (at < 0 || at >= a_.length) return kNoErrors;
  if (count_ > a_.limit) {
    if (ResultCode r = Close(false); r != kNoErrors) return r;
    if (ResultCode r = Open(); r != kNoErrors) return r;
  }
  if (!partLineWritten_) {
    partLineWritten_ = true;
    count_ += kPartLineCount;
    if (!dry_) {
      if (ResultCode r = PutRun(); r != kNoErrors) return r;
      char text[16];
      char* end = PutNumberLine(text, " P", static_cast<unsigned>(part), 2);
      msg_.append(text, static_cast<size_t>(end - text));
    }
  }
  count_ += kNumberLineCount + kCorrectionLineBytes;
  if (dry_) return kNoErrors;

  // A line that follows the run's last one, in the same part's list and
  // message, joins the run; any other begins a new one.
  if (runLines_ > 0 && runLines_ < kLinesPerPart && line > 0 && line < 0x1000 &&
      line == runLine_ + static_cast<int>(runLines_) &&
      at == runAt_ + static_cast<int64_t>(runLines_) * kLineBytes) {
    ++runLines_;
    return kNoErrors;
  }
  if (ResultCode r = PutRun(); r != kNoErrors) return r;
  runLine_ = line;
  runAt_ = at;
  runLines_ = 1;
  return kNoErrors;
}

ResultCode CorrectionWriter::Run(WordTape& tokens) {
  std::string_view token;
  int value = 0;
  if (ResultCode r = Open(); r != kNoErrors) return r;
  int part = tokens.Next(&value, &token) ? value : 0;
  if (part == 0) EndOfList(token);
  for (;;) {
    int line = 0;
    bool newPart = part == 0;
    if (!newPart) {
      if (!tokens.Next(&value, &token)) {
        part = 0;
        EndOfList(token);
        newPart = true;
      } else {
        line = value;
      }
    }
    if (!newPart && line == kEndOfPart) {
      newPart = true;
      part = tokens.Next(&value, &token) ? value : 0;
      if (part != 0 && tokens.Next(&value, &token)) {
        line = value;
      } else {
        part = 0;
        EndOfList(token);
      }
    }
    // A list cut short by a read error is never answered as if it ended
    // there: the last message would lack the lines after the cut.
    if (part == 0 && runResult_ != kNoErrors) return runResult_;
    if (part == 0 && tokens.Failed()) return Failed(kFileNotFound);
    if (part == 0) return Close(true);
    if (newPart) partLineWritten_ = false;
    if (ResultCode r = PutLine(part, line); r != kNoErrors) return r;
  }
}

// The report's "7PLUS " line, or false when it has none.
bool FindReportLine(DosFile& report, char* line) {
  for (;;) {
    int len = ReadTextLine(line, kReportLineMax, report);
    if (len < 0) return false;
    if (len >= 6 && std::memcmp(line, "7PLUS ", 6) == 0) {
      std::memset(line + len, 0, kLineBufSize - len);
      return true;
    }
  }
}

// What the "7PLUS " line of a report gives: after "7PLUS error report: ",
// the name, the lines per part, an optional long name between slashes and
// the size.
struct ReportHead {
  std::string fileName;  // lower case
  int linesPerPart = 0;
  long long reportedSize = 0;  // read 64 bits wide on every machine
};

// The head of |report|, which is read up to its "7PLUS " line; nullopt when
// it has none or names no plain file.
std::optional<ReportHead> ReadReportHead(DosFile& report) {
  char line[kLineBufSize] = {};
  if (!FindReportLine(report, line)) return std::nullopt;
  char name[16] = {}, perPart[kLineBufSize] = {}, longName[72] = {};
  ReportHead head;
  if (std::sscanf(line + 20, "%12s %95s /%66[^/]/ %lld", name, perPart, longName,
                  &head.reportedSize) < 3)
    std::sscanf(line + 20, "%12s %95s %lld", name, perPart, &head.reportedSize);
  head.fileName = LowerAscii(name);
  if (!IsPlainName(head.fileName)) return std::nullopt;
  head.linesPerPart = ReadHex(perPart);
  return head;
}

// The report and the original that an answer is made from, closed together
// on every way out.
struct Sources {
  std::unique_ptr<DosFile> report;
  std::string path;                   // of the original
  std::unique_ptr<DosFile> original;  // with its stamp and length when it opened
  std::optional<uint32_t> stamp;
  std::optional<int64_t> length;

  // Opens the original in |fileDir|: the file it names, or else the file
  // |fileName| in that directory.
  void OpenOriginal(const char* fileDir, const std::string& fileName) {
    DosPathParts dir = SplitDosPath(fileDir != nullptr ? fileDir : "");
    path = dir.drive + dir.dir;
    path += dir.name.empty() && dir.ext.empty() ? fileName : dir.name + dir.ext;
    original = DosFile::Open(path, OpenMode::kRead, FileKind::kBinary);
    stamp = original ? DosGetTimeStamp(*original) : std::nullopt;
    length = original ? original->Length() : std::nullopt;
  }
  void Close() {
    report->Close();
    if (original) original->Close();
  }
  // Closes both, then prints the message of |code| and returns it.
  ResultCode Refuse(Result code) {
    Close();
    return Failed(code);
  }
};

// What every message of the answer from |src| to a report of |head| shares.
Answer MakeAnswer(const Sources& src, const ReportHead& head, int32_t partSize,
                  const CodecContext& ctx) {
  Answer answer;
  answer.original = src.original.get();
  answer.length = *src.length;
  answer.stamp = *src.stamp;
  answer.linesPerPart = head.linesPerPart;
  answer.limit = partSize / kLineBytes * kCorrectionLineBytes;
  answer.stem = std::string(NameStem(head.fileName));
  answer.ctx = &ctx;
  char text[kLineBufSize * 2];
  std::snprintf(text, sizeof text, " go_text. %s\n7PLUS correction: %s %lld %03X",
                CorrectionFileName(answer.stem).c_str(),
                UpperAscii(head.fileName).c_str(), static_cast<long long>(*src.length),
                static_cast<unsigned>(answer.linesPerPart));
  answer.block = text;
  if (*src.stamp != 0) {
    std::snprintf(text, sizeof text, " [%lX]", static_cast<unsigned long>(*src.stamp));
    answer.block += text;
  }
  answer.block += "\n";
  return answer;
}

// Answers the missing-line list that follows in |src|'s report. The list is
// walked twice: once to count the messages, once to send them, from the
// words the first walk read. Closes the
// sources; says in ctx.done what was sent.
ResultCode SendCorrections(Sources& src, const Answer& answer, const CodecContext& ctx) {
  MailLockHold lock(*ctx.mail);
  TokenReader reader(*src.report);
  WordTape tokens(reader);
  {
    CorrectionWriter counter(answer, true, &lock);
    if (ResultCode r = counter.Run(tokens); r != kNoErrors) {
      src.Close();
      return r;
    }
  }
  tokens.Rewind();
  CorrectionWriter writer(answer, false, &lock);
  ResultCode result = writer.Run(tokens);
  src.Close();
  if (result != kNoErrors) return result;
  if (writer.reportedStamp() != 0 && writer.reportedStamp() != *src.stamp)
    PrintResult(kReportTimeDiffers);
  if (ctx.done) {
    ctx.done->sentFrom = src.path;
    ctx.done->sentBytes = *src.length;
    ctx.done->sentMessages = writer.files();
    ctx.done->corrections = true;
  }
  return kNoErrors;
}

}  // namespace

ResultCode EncodeCorrection(const std::string& reportPath, int32_t partSize,
                            const char* fileDir, int partNo, const CodecContext& ctx) {
  if (int r = ReportCrc(reportPath, "7PLUS error", "00\n", CrcMode::kVerify, 0); r != 0)
    return static_cast<ResultCode>(r);
  Sources src;
  src.report = DosFile::Open(reportPath, OpenMode::kRead, FileKind::kText);
  if (!src.report) return Failed(kFileNotFound);
  std::optional<ReportHead> head = ReadReportHead(*src.report);
  if (!head) return src.Refuse(kInvalidReport);
  src.OpenOriginal(fileDir, head->fileName);
  if (!src.stamp || !src.length) return src.Refuse(kFileNotFound);
  if (head->reportedSize != 0 && head->reportedSize != *src.length)
    return src.Refuse(kReportSizeDiffers);
  std::fputs("\nCreating correction file....", stdout);
  if (partNo != 0 && partNo != 1) return src.Refuse(kPartNotInFile);
  // The original is read a part at a time.
  src.original->SetBuffer(kPartSize);
  return SendCorrections(src, MakeAnswer(src, *head, partSize, ctx), ctx);
}

// Lines of a correction file or error report, read from a buffer of fixed
// size instead of a character at a time, and read again without a second
// trip to the disk when the whole file fits.
#ifndef CODEC_CORRECTION_LINES_H_
#define CODEC_CORRECTION_LINES_H_

#include <cstddef>
#include <cstdint>
#include <memory>

class DosFile;

// The default room: far more than any correction message of this system.
inline constexpr size_t kCorrectionLinesBuffer = 65536;

class TextLines {
 public:
  // |capacity| must be more than the longest line asked for.
  explicit TextLines(size_t capacity = kCorrectionLinesBuffer);

  // Reads |in| from its current position, at |offset| in the file. The
  // stream must outlive the reading; nothing is read yet.
  void Start(DosFile& in, int64_t offset);

  // The next line exactly as ReadTextLine(buf, max, in) would give it: the
  // same characters, the same length, -1 at the same point.
  int Next(char* buf, int max);

  // Back to the offset given to Start. False when the stream cannot seek.
  bool Rewind();

  // The offset in the file of the next character Next would read.
  int64_t Offset() const { return offset_ + static_cast<int64_t>(pos_); }

 private:
  // Keeps the unread bytes and reads more behind them, until at least
  // |want| bytes are ahead or the file ends.
  void Fill(size_t want);

  std::unique_ptr<char[]> buf_;
  size_t capacity_;
  DosFile* in_ = nullptr;
  int64_t start_ = 0;     // the offset given to Start
  int64_t offset_ = 0;    // the offset of buf_[0]
  size_t pos_ = 0;        // the next unread byte
  size_t end_ = 0;        // the end of the bytes read
  bool drained_ = false;  // the stream gave all it had (end or error)
  bool atEnd_ = false;    // a read past the end was tried, as Getc's -1
  bool failed_ = false;   // the stream failed: a rewind reads it again
};

#endif  // CODEC_CORRECTION_LINES_H_

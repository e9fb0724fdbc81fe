#include "codec/progress.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace progress_internal {

int g_terminal = -1;

void FlushTerminal(std::string_view status) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kQuiet = std::chrono::milliseconds(50);
  if (g_terminal < 0) g_terminal = isatty(STDOUT_FILENO) == 1;
  if (g_terminal == 0) return;
  static Clock::time_point lastFlush;
  static Clock::time_point lastChange;
  static std::string shown;
  const Clock::time_point now = Clock::now();
  const bool changed = !status.empty() && status != shown && now - lastChange >= kQuiet;
  if (!changed && now - lastFlush < kQuiet) return;
  std::fflush(stdout);
  lastFlush = now;
  if (!status.empty()) {
    if (changed) lastChange = now;
    shown = status;
  }
}

}  // namespace progress_internal

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Puts the digits of |v| in place to the left of |end|, two at a time;
// returns the first.
char* PutDigits(char* end, unsigned long v) {
  char* p = end;
  for (; v >= 100; v /= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + (v % 100) * 2, 2);
  }
  if (v >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + v * 2, 2);
  } else {
    *--p = static_cast<char>('0' + v);
  }
  return p;
}

// Appends |value| right-justified in |width| columns, as "%*ld" does.
char* PutNumber(char* out, long value, int width) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = value >= 0 ? PutDigits(end, static_cast<unsigned long>(value))
                       : (end = std::to_chars(digits, end, value).ptr, digits);
  for (int pad = width - static_cast<int>(end - p); pad > 0; --pad) *out++ = ' ';
  return std::copy(p, end, out);
}

// Appends |text| left-justified in |width| columns, as "%-*s" does.
char* PutText(char* out, std::string_view text, size_t width) {
  std::memcpy(out, text.data(), text.size());
  out += text.size();
  if (text.size() < width) {
    std::memset(out, ' ', width - text.size());
    out += width - text.size();
  }
  return out;
}

// Short texts compared and copied in overlapping words, without a call:
// the texts of a row are a few bytes, and a call would cost more than the
// work. |n| is at most 32.
uint64_t Load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
uint32_t Load4(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

[[gnu::always_inline]] inline bool SameShort(const char* a, const char* b, size_t n) {
  if (n >= 16) {
    return ((Load8(a) ^ Load8(b)) | (Load8(a + 8) ^ Load8(b + 8)) |
            (Load8(a + n - 16) ^ Load8(b + n - 16)) |
            (Load8(a + n - 8) ^ Load8(b + n - 8))) == 0;
  }
  if (n >= 8) return ((Load8(a) ^ Load8(b)) | (Load8(a + n - 8) ^ Load8(b + n - 8))) == 0;
  if (n >= 4) return ((Load4(a) ^ Load4(b)) | (Load4(a + n - 4) ^ Load4(b + n - 4))) == 0;
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

[[gnu::always_inline]] inline bool Same(std::string_view a, const char* b, size_t n) {
  return a.size() == n &&
         (n > 32 ? std::memcmp(a.data(), b, n) == 0 : SameShort(a.data(), b, n));
}

[[gnu::always_inline]] inline void CopyShort(char* to, const char* from, size_t n) {
  char block[32];
  if (n >= 16) {
    std::memcpy(block, from, 16);
    std::memcpy(block + 16, from + n - 16, 16);
    std::memcpy(to, block, 16);
    std::memcpy(to + n - 16, block + 16, 16);
  } else if (n >= 8) {
    std::memcpy(block, from, 8);
    std::memcpy(block + 8, from + n - 8, 8);
    std::memcpy(to, block, 8);
    std::memcpy(to + n - 8, block + 8, 8);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Sixteen bytes in one load and one store.
void Copy16(char* to, const char* from) {
  char chunk[16];
  std::memcpy(chunk, from, 16);
  std::memcpy(to, chunk, 16);
}

constexpr int kNameWidth = 12;
constexpr int kCounterWidth = 6;
constexpr size_t kStatusWidth = 30;
constexpr long kNarrowLimit = 1000000;  // counters below it fill their six columns

// The last row written. Its name and status are read back from the row
// itself; when the next row has the same name and numbers of the part,
// counters of at most six digits and a status of at most 30 characters, only
// the counters and the status that differ are written over it.
class ProgressRow {
 public:
  void Put(std::string_view name, int part, int partCount, long missing, long rebuilt,
           std::string_view status) {
    if (!fixed_ || part != part_ || partCount != partCount_ || !Narrow(missing) ||
        !Narrow(rebuilt) || status.size() > kStatusWidth ||
        !Same(name, text_, nameSize_)) {
      Build(name, part, partCount, missing, rebuilt, status);
      return;
    }
    if (missing != missing_) SetCounter(countersAt_, missing_, missing);
    if (rebuilt != rebuilt_)
      SetCounter(countersAt_ + kCounterWidth + 2, rebuilt_, rebuilt);
    char* field = text_ + countersAt_ + 2 * kCounterWidth + 5;
    if (!Same(status, field, statusSize_)) {
      std::memcpy(field, kSpaces, kStatusWidth);
      CopyShort(field, status.data(), status.size());
      statusSize_ = status.size();
    }
    Emit();
  }

 private:
  static constexpr char kSpaces[] = "                              ";
  static_assert(sizeof kSpaces == kStatusWidth + 1);
  static constexpr size_t kBlock = 80;  // a fixed row goes out in one copy of this size
  static_assert(kBlock == 5 * 16);

  static bool Narrow(long v) { return static_cast<unsigned long>(v) < kNarrowLimit; }

  // Writes |value| over the six columns at |at| that show |old|.
  void SetCounter(size_t at, long& old, long value) {
    char* end = text_ + at + kCounterWidth;
    if (value == old + 1) {
      // Counting on by one: the nines at the end roll over.
      char* p = end - 1;
      while (*p == '9') *p-- = '0';
      *p = *p == ' ' ? '1' : static_cast<char>(*p + 1);
    } else {
      std::memcpy(end - kCounterWidth, kSpaces, kCounterWidth);
      PutDigits(end, static_cast<unsigned long>(value));
    }
    old = value;
  }

  // Hands the row in text_ to standard output. A stream buffer with room
  // for a whole block takes the row with one copy of fixed size; the bytes
  // copied past the row lie in the buffer's free space, where later output
  // replaces them. Room is judged as in PutConsole.
  void Emit() {
#if defined(__GLIBC__)
    FILE* out = stdout;
    if (size_ <= kBlock && out->_IO_write_ptr != nullptr &&
        out->_IO_write_end - out->_IO_write_ptr >= static_cast<ptrdiff_t>(kBlock)) {
      // In five chunks: a single copy of the block compiles to a string
      // move, which is slow to start, and a loop is not unrolled.
      char* to = out->_IO_write_ptr;
      Copy16(to, text_);
      Copy16(to + 16, text_ + 16);
      Copy16(to + 32, text_ + 32);
      Copy16(to + 48, text_ + 48);
      Copy16(to + 64, text_ + 64);
      out->_IO_write_ptr += size_;
      return;
    }
#endif
    PutConsole(std::string_view(text_, size_));
  }

  // The whole row, formatted anew; kept out of line, so that the
  // changes in place above need few registers.
  [[gnu::noinline]] void Build(std::string_view name, int part, int partCount,
                               long missing, long rebuilt, std::string_view status) {
    std::string large;
    const size_t room = name.size() + status.size() + 128;
    char* row = text_;
    if (room > sizeof text_) {
      large.resize(room);
      row = large.data();
    }
    char* out = PutText(row, name, kNameWidth);
    *out++ = ' ';
    out = PutNumber(out, part, 3);
    *out++ = ' ';
    out = PutNumber(out, partCount, 3);
    *out++ = ' ';
    const size_t countersAt = static_cast<size_t>(out - row);
    out = PutNumber(out, missing, kCounterWidth);
    *out++ = ' ';
    *out++ = ' ';
    out = PutNumber(out, rebuilt, kCounterWidth);
    out = PutText(out, "   ", 3);
    out = PutText(out, status, kStatusWidth);
    *out++ = '\r';
    const size_t size = static_cast<size_t>(out - row);
    fixed_ = row == text_ && Narrow(missing) && Narrow(rebuilt) &&
             status.size() <= kStatusWidth;
    if (!fixed_) {
      PutConsole(std::string_view(row, size));
      return;
    }
    size_ = size;
    nameSize_ = name.size();
    part_ = part;
    partCount_ = partCount;
    missing_ = missing;
    rebuilt_ = rebuilt;
    countersAt_ = countersAt;
    statusSize_ = status.size();
    Emit();
  }

  char text_[512];
  bool fixed_ = false;  // text_ holds a row that later rows may change in place
  size_t size_ = 0;
  size_t nameSize_ = 0;
  int part_ = 0;
  int partCount_ = 0;
  long missing_ = 0;
  long rebuilt_ = 0;
  size_t countersAt_ = 0;  // where the six columns of |missing| begin
  size_t statusSize_ = 0;
};

ProgressRow g_row;

}  // namespace

void PutConsole(std::string_view text) {
#if defined(__GLIBC__)
  // What putc_unlocked does for one character: a stream that is line
  // buffered or unbuffered, or not yet writing, shows no room here (the
  // end of a line-buffered stream's room stays at the start of its buffer,
  // behind the text held) and takes the call below.
  FILE* out = stdout;
  if (out->_IO_write_ptr != nullptr &&
      out->_IO_write_end - out->_IO_write_ptr >= static_cast<ptrdiff_t>(text.size())) {
    std::memcpy(out->_IO_write_ptr, text.data(), text.size());
    out->_IO_write_ptr += text.size();
    return;
  }
#endif
  // One thread writes the console: the stream's lock is not needed.
  fwrite_unlocked(text.data(), 1, text.size(), stdout);
}

void PutProgressRow(std::string_view name, int part, int partCount, long missing,
                    long rebuilt, std::string_view status) {
  g_row.Put(name, part, partCount, missing, rebuilt, status);
}

#include "codec/correction_lines.h"

#include <cstdio>
#include <cstring>

#include "common/dos_file.h"

TextLines::TextLines(size_t capacity)
    : buf_(std::make_unique<char[]>(capacity)), capacity_(capacity) {}

void TextLines::Start(DosFile& in, int64_t offset) {
  in_ = &in;
  start_ = offset_ = offset;
  pos_ = end_ = 0;
  drained_ = atEnd_ = failed_ = false;
}

bool TextLines::Rewind() {
  atEnd_ = false;
  if (offset_ == start_ && drained_ && !failed_) {
    // Everything from the start is still in the buffer.
    pos_ = 0;
    return true;
  }
  pos_ = end_ = 0;
  drained_ = failed_ = false;
  offset_ = start_;
  in_->ClearError();
  return in_->Seek(start_, SEEK_SET);
}

void TextLines::Fill(size_t want) {
  if (drained_ || end_ - pos_ >= want) return;
  if (pos_ > 0) {
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    offset_ += static_cast<int64_t>(pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ < capacity_ && end_ - pos_ < want) {
    const size_t asked = capacity_ - end_;
    const size_t got = in_->Read(buf_.get() + end_, asked);
    end_ += got;
    // A short read is the end of the file or a failure.
    if (got < asked) {
      drained_ = true;
      failed_ = in_->Error();
      return;
    }
  }
}

int TextLines::Next(char* buf, int max) {
  if (atEnd_ || max < 0) {
    if (max >= 0) buf[0] = '\0';
    return -1;
  }
  // One character more than a line may hold: the line feed that may follow
  // a carriage return at its end.
  Fill(static_cast<size_t>(max) + 1);
  const char* from = buf_.get() + pos_;
  size_t span = end_ - pos_;
  if (span > static_cast<size_t>(max)) span = static_cast<size_t>(max);
  size_t n = span;
  if (const void* lf = std::memchr(from, '\n', span); lf != nullptr)
    n = static_cast<size_t>(static_cast<const char*>(lf) - from);
  const void* cr = std::memchr(from, '\r', n);
  if (cr != nullptr) {
    n = static_cast<size_t>(static_cast<const char*>(cr) - from);
    std::memcpy(buf, from, n);
    buf[n++] = '\n';
    pos_ += n;
    if (pos_ < end_) {
      if (buf_[pos_] == '\n') ++pos_;
    } else {
      atEnd_ = true;  // the look for a line feed met the end
    }
  } else if (n < span) {
    ++n;  // the line feed
    std::memcpy(buf, from, n);
    pos_ += n;
  } else {
    std::memcpy(buf, from, n);
    pos_ += n;
    // Short of |max| characters without a line end: the file ended.
    if (n < static_cast<size_t>(max)) atEnd_ = true;
  }
  buf[n] = '\0';
  return static_cast<int>(n);
}

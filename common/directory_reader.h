// Reading a directory whole: the file layer's listings and its searches of
// directories that are not listed use this. Only the file layer uses this.
#ifndef COMMON_DIRECTORY_READER_H_
#define COMMON_DIRECTORY_READER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Reads the entries of a directory with few system calls: a large buffer
// filled by the kernel at a time, without the status call of opendir.
//
//   DirectoryReader dir("work/");
//   std::string_view name; unsigned char type;
//   while (dir.Next(&name, &type)) ...
//   if (dir.failed()) ...
class DirectoryReader {
 public:
  // |hostDir| "" is the current directory; |sizeHint| its size from its
  // status, when known, for the size of the buffer.
  explicit DirectoryReader(const std::string& hostDir, size_t sizeHint = 0);
  ~DirectoryReader();
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  // The next entry ("." and ".." included), valid until the next call; false
  // at the end and when the directory cannot be read.
  bool Next(std::string_view* name, unsigned char* type);
  // Whether opening or reading the directory failed (errno tells why).
  bool failed() const { return failed_; }

 private:
  int fd_ = -1;
  bool failed_ = false;
  std::unique_ptr<char[]> buf_;
  size_t size_ = 0;
  size_t at_ = 0;
  size_t end_ = 0;
};

// How many directories this process has opened for reading so far: for
// tests that count the reads an operation makes.
long DirectoryReads();

// Writes a line on standard error for each directory opened for reading
// from now on, for the debug switch KOVRAN_DEBUG=reads.
void TraceDirectoryReads(bool on);

#endif  // COMMON_DIRECTORY_READER_H_

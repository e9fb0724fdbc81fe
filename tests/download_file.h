// Files put in a download directory for tests that hold kovran's answers to
// exact bytes: the file's time goes into every part, so it is fixed, and
// the bytes come from a fixed pattern.
#ifndef TESTS_DOWNLOAD_FILE_H_
#define TESTS_DOWNLOAD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "tests/station.h"

// 2024-05-17 13:45:32, read as local time with TZ=UTC.
constexpr time_t kFileTime = 1715953532;

// |size| bytes of a pseudo-random pattern of |seed|.
inline std::string Pattern(size_t size, uint32_t seed = 1) {
  std::string bytes(size, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(x >> 23);
  }
  return bytes;
}

// |bytes| written to |name| of |st|, dated kFileTime.
inline void PutDownload(const Station& st, const std::string& name, const std::string& bytes) {
  st.WriteFile(name, bytes);
  st.SetTime(name, kFileTime);
}

#endif  // TESTS_DOWNLOAD_FILE_H_

/*
 * Sets up one temporary station per process and makes it the current directory, so relative paths
 * in the code under test reach the files written here by absolute path.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

const std::string& FuzzStation() {
  static const std::string dir = [] {
    std::freopen("/dev/null", "w", stdout);
    char tmpl[] = "/tmp/kovfuzz-XXXXXX";
    // mkdtemp fills in tmpl in place; a fixed directory serves if it fails.
    std::string made = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp/kovfuzz";
    for (const char* sub : {"download", "mail", "work", "conv"})
      std::filesystem::create_directories(made + "/" + sub);
    std::filesystem::current_path(made);
    return made + "/";
  }();
  return dir;
}

void ClearFuzzStation() {
  // download/ is left alone, since targets put originals there once and reuse them.
  for (const char* sub : {"mail", "work", "conv"}) {
    const std::string path = FuzzStation() + sub;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    std::filesystem::create_directories(path, ec);
  }
}

void PutFuzzFile(std::string_view name, std::string_view bytes) {
  std::ofstream out(FuzzStation() + std::string(name),
                    std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

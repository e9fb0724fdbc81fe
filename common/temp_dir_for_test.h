// A fresh directory for one unit test, removed with everything in it.
#ifndef COMMON_TEMP_DIR_FOR_TEST_H_
#define COMMON_TEMP_DIR_FOR_TEST_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// Makes a uniquely named directory on construction, gives paths and whole-file writes and reads
// inside it, and deletes the tree on destruction, so it must outlive the files a test uses there.
class TempDirForTest {
 public:
  TempDirForTest() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kovunit-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    dir_ = made != nullptr ? made : "";
  }
  ~TempDirForTest() {
    // With ec a file system error is stored instead of thrown out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // |name| inside the directory, "/"-separated.
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  void Put(std::string_view name, std::string_view bytes) const {
    // The temporary stream closes at the end of this statement, so a test can open the file at
    // once.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Get(std::string_view name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

#endif  // COMMON_TEMP_DIR_FOR_TEST_H_

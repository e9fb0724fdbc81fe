// The fixture of the server's unit tests: a fresh current directory laid
// out as a station (KOVRAN.CFG with the users SYSOP and USER1, download/,
// work/, converted/ and mail/), the configuration read from it, and the
// mail files of a run.
#ifndef SERVER_SERVER_DIR_FOR_TEST_H_
#define SERVER_SERVER_DIR_FOR_TEST_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/dos_file.h"
#include "common/mail_files.h"
#include "common/temp_dir_for_test.h"
#include "server/server_config.h"

class ServerDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(chdir(tmp_.dir().c_str()), 0);
    for (const char* dir : {"download", "work", "converted", "mail"})
      std::filesystem::create_directory(dir);
    // This process outlives many stations, and a new directory may take the
    // number of a removed one, which a listing kept by the file layer cannot
    // tell apart from it: each directory here is asked of the file system.
    for (const char* dir : {".", "download", "work", "converted", "mail"})
      DosBypassListing(dir);
    Put("KOVRAN.CFG",
        "TEST1\r\ndownload/\r\nmail/MAIL.IN\r\nwork/\r\nconverted/\r\nSYSOP\r\n0 -1 0\r\n"
        "1\r\nSYSOP 2\r\nUSER1 1\r\n");
    config_.bbsCall = "TEST1";
    config_.searchDirs = {"download/"};
    config_.mailPath = "mail/MAIL.IN";
    config_.workDir = "work/";
    config_.convertedDir = "converted/";
    config_.reportTo = "SYSOP";
    config_.defaultDownload = 1;
  }
  void TearDown() override {
    ClearFaults();
    ASSERT_EQ(chdir(old_), 0);
  }

  static void Put(std::string_view name, std::string_view bytes) {
    auto out = DosFile::Open(name, OpenMode::kWrite, FileKind::kBinary);
    ASSERT_TRUE(out && out->Write(bytes) && out->Close()) << name;
  }
  std::string Get(std::string_view name) const { return tmp_.Get(name); }
  bool Exists(std::string_view name) const {
    return std::filesystem::exists(tmp_.Path(name));
  }

  // Removes everything in |dir|, which stays.
  void Empty(std::string_view dir) const {
    for (const auto& e : std::filesystem::directory_iterator(tmp_.Path(dir)))
      std::filesystem::remove_all(e.path());
  }

  // The names in |dir|, sorted.
  std::vector<std::string> List(std::string_view dir) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp_.Path(dir)))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDirForTest tmp_;
  char old_[4096];
  ServerConfig config_;
  MailFiles mail_{"mail/MAIL.IN", 0};
  std::string reportText_;
};

#endif  // SERVER_SERVER_DIR_FOR_TEST_H_

// The fixture of the decoder tests: a working, converted and mail directory
// in a temporary directory, and a context that writes into them.
#ifndef CODEC_DECODER_TEST_SUPPORT_H_
#define CODEC_DECODER_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "codec/codec_context.h"
#include "codec/decoder.h"
#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/mail_files.h"
#include "common/temp_dir_for_test.h"

class DecoderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"work", "conv", "mail"})
      std::filesystem::create_directory(tmp_.Path(dir));
    ctx_.replyType = "SP";
    ctx_.replyCall = "DL1ABC";
    ctx_.replyBbs = "DB0XYZ";
    ctx_.bbsCall = "TEST1";
    ctx_.workDir = tmp_.Path("work/");
    ctx_.convertedDir = tmp_.Path("conv/");
    ctx_.reportText = &report_;
    ctx_.mail = &mail_;
  }
  void TearDown() override { ClearFaults(); }

  // Writes each part into the working directory as the dispatcher stages
  // it: the message lines before the body, part names in upper case.
  void Stage(const std::vector<TestPart>& parts) {
    for (const TestPart& p : parts) StagePart(p);
  }
  void StagePart(const TestPart& p) {
    const std::string upper = UpperAscii(p.name);
    tmp_.Put("work/" + upper, "SP KOVRAN < DL1ABC\r\n" + upper + " <+KOVRAN\r\n\r\n" +
                                  p.Text() + "\r\n/EX\r\n");
  }

  ResultCode Decode(const std::string& first = "FOO.P01") {
    testing::internal::CaptureStdout();
    ResultCode r = DecodeFile(ctx_.workDir + first, ctx_);
    console_ = testing::internal::GetCapturedStdout();
    return r;
  }

  std::vector<std::string> Files(const char* dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp_.Path(dir)))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string Row(const std::string& name, int part, int count, long missing,
                         long rebuilt, const char* status) {
    char row[128];
    std::snprintf(row, sizeof row, "%-12s %3d %3d %6ld  %6ld   %-30s\r", name.c_str(),
                  part, count, missing, rebuilt, status);
    return row;
  }

  TempDirForTest tmp_;
  CodecContext ctx_;
  std::string report_;
  // The decoder's reports go to a real mail file: the tests compare it with
  // ERRORS.BIG and fail its open.
  const std::string mailFile_ = tmp_.Path("mail/MAIL.IN");
  MailFiles mail_{mailFile_, 0};
  std::string console_;
};

#endif  // CODEC_DECODER_TEST_SUPPORT_H_

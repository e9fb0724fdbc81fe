#include "server/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "common/ascii_case.h"
#include "common/file_names.h"
#include "server/server_dir_for_test.h"

namespace {

using namespace std::string_literals;

class DispatchTest : public ServerDirTest {
 protected:
  // A code part of |partTotal| handed over as msg.txt, staged as FOO|ext.
  Outcome Dispatch(const std::string& text, const std::string& ext, int partTotal) {
    Put("msg.txt", text);
    Request request;
    request.kind = RequestKind::CodePart;
    request.replyType = "SP";
    request.replyCall = "DL1ABC";
    request.replyBbs = "DB0XYZ";
    request.name = "FOO";
    request.ext = ext;
    request.partTotal = static_cast<int16_t>(partTotal);
    testing::internal::CaptureStdout();
    Outcome outcome = DispatchRequest("msg.txt", request, config_, mail_, reportText_);
    console_ = testing::internal::GetCapturedStdout();
    return outcome;
  }

  std::string console_;
};

// The decode starts with the part that completes the file, and only then.
// The parts are found by their two hexadecimal digits (part 16 is .P10)
// and whatever the case of the names they were staged under; the parts of
// another file whose stem begins the same do not count.
TEST_F(DispatchTest, DecodeStartsOnlyWithEveryPartOfTheFile) {
  const std::string data = TestData(15 * kPartSize + 100, 3);
  const std::vector<TestPart> parts = EncodeForTest(data, "foo", "bin");
  ASSERT_EQ(parts.size(), 16u);
  enum Names { kUpper, kLower, kOtherStem };
  const struct {
    const char* what;
    Names names;  // of the parts in the working directory before
    int arriving;
    int missing;  // another part not there, or 0
    bool decodes;
  } cases[] = {
      {"every other part, part 16 as .P10", kUpper, 10, 0, true},
      {"part 16 missing", kUpper, 10, 16, false},
      {"the others staged in lower case", kLower, 10, 0, true},
      {"the first part comes last", kUpper, 1, 0, true},
      {"the others are another file's", kOtherStem, 10, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Empty("work");
    Empty("converted");
    std::vector<std::string> before;
    for (int part = 1; part <= 16; ++part) {
      if (part == c.arriving || part == c.missing) continue;
      std::string name =
          (c.names == kOtherStem ? "FOOD" : "FOO") + TitlePartExtension(part, 16);
      if (c.names == kLower) name = LowerAscii(name);
      Put("work/" + name, parts[part - 1].Text());
      before.push_back(name);
    }
    const std::string ext = TitlePartExtension(c.arriving, 16);
    Outcome outcome = Dispatch(parts[c.arriving - 1].Text(), ext, 16);
    EXPECT_FALSE(outcome.endsRun());
    EXPECT_EQ(outcome.result, kNoErrors) << console_;
    if (c.decodes) {
      EXPECT_EQ(Get("converted/foo.bin"), data);
      EXPECT_EQ(List("work"), std::vector<std::string>());
    } else {
      EXPECT_EQ(console_, "");
      EXPECT_EQ(List("converted"), std::vector<std::string>());
      before.push_back("FOO" + ext);
      std::sort(before.begin(), before.end());
      EXPECT_EQ(List("work"), before);
    }
    EXPECT_FALSE(Exists("msg.txt"));
  }
}

// A message that cannot be renamed into the working directory (it lies on
// another file system) is copied in pieces: the copy holds the message's
// bytes whatever the lengths of its lines against the pieces, NUL bytes,
// lone CRs, 0x1A and bytes above 127 included, and the message stays.
TEST_F(DispatchTest, CopiedMessageKeepsEveryByte) {
  std::string text = "SP KOVRAN < DL1ABC\r\nFOO.P02\r\n";
  for (size_t length : {0, 1, 77, 78, 79, 80, 81, 157, 158, 159, 160, 500})
    text += std::string(length, 'x') + "\r\n";
  text += std::string(78, 'y') + "\r" + "\r\n";  // a CR before the line end
  text += "NUL\0inside\r\n"s;
  text += "lone\rCR and \x1A in the line\r\n";
  for (int b = 128; b < 256; ++b) text += static_cast<char>(b);
  text += "\r\nno line end at the end";
  Put("msg.txt", text);
  InjectFault(FileOp::kRename, 1, EXDEV, "msg.txt");
  EXPECT_EQ(StageMessage("msg.txt", config_.workDir, "FOO", ".P02"), 0);
  EXPECT_TRUE(Get("work/FOO.P02") == text);
  EXPECT_TRUE(Get("msg.txt") == text);
}

}  // namespace

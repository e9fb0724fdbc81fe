// Writes the seed corpora of the fuzz targets into the directory given (the
// committed ones are in fuzz/corpus): parts made by our own encoder,
// requests as users send them, and configurations.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "codec/tables.h"

namespace {

void Put(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

std::string Joined(const std::vector<TestPart>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "\n=====\n";
    out += parts[i].Text();
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::string decode = root + "/decode_fuzz";
  auto one = EncodeForTest(TestData(300), "foo", "bin");
  auto two = EncodeForTest(TestData(6000, 2), "foo", "bin");
  Put(decode, "one_part", Joined(one));
  Put(decode, "two_parts", Joined(two));
  auto gap = two;
  gap[1].lines.erase(gap[1].lines.begin() + 3);
  gap[0].lines[5][10] = OtherSymbol(gap[0].lines[5], 10);
  Put(decode, "gap_and_damage", Joined(gap));

  const std::string request = root + "/request_fuzz";
  Put(request, "file", "SP KOVRAN < USER1\r\nFOO.ZIP\r\nThanks.\r\n");
  Put(request, "part", "SP KOVRAN < USER1\r\nFOO.ZIP\r\nKOVRAN PART 2\r\n");
  Put(request, "to", "SP KOVRAN < SYSOP\r\nONE.TXT\r\nKOVRAN TO SB ALL @ WW\r\n");
  Put(request, "missing", "SP KOVRAN < NODL\r\nNOFILE.ZIP\r\nhello\r\n");
  std::string part =
      "SP KOVRAN < DL1ABC\r\nFOO.7PL <+KOVRAN\r\n"
      "R:261222/0412Z @:DB0XYZ.#BAY.DEU.EU\r\n\r\n" +
      one[0].Text();
  Put(request, "code_part", part);

  const std::string config = root + "/config_fuzz";
  Put(config, "default",
      "TEST1\r\ndownload/\r\nmail/MAIL.IN\r\nwork/\r\nconv/\r\nSYSOP\r\n0 -1 0\r\n1\r\n"
      "SYSOP 2\r\nUSER1 1\r\nNODL 0\r\n");
  Put(config, "comments",
      "# station\r\nTEST1\r\n\r\ndownload/ other/\r\nmail/MAIL.IN\r\nwork/\r\nconv/\r\n"
      "KOVRAN\r\n20 10 1000\r\n0\r\n# users\r\nSYSOP 2\r\n");
  return 0;
}

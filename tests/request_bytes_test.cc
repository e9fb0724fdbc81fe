// The exact bytes of kovran's answers that carry code lines: file requests
// of every shape (empty, one line, short last lines, whole lines, whole
// parts, one part asked for, 255 parts, a threshold that rolls the mail
// over) and a correction answer, each held to a digest of the mail
// directory and the console recorded from a build known to be right. Every
// answer is made four times: with and without the vector forms
// (KOVRAN_PORTABLE) and with both line ends (KOVRAN_EOL); the vector forms
// must give the portable bytes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "codec/tables.h"
#include "tests/download_file.h"
#include "tests/station.h"

namespace {


// 64-bit FNV-1a: a digest that any changed, added or lost byte changes.
uint64_t Digest(std::string_view bytes, uint64_t h = 0xCBF29CE484222325u) {
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001B3u;
  return h;
}

constexpr uint32_t kOnes = 0xFFFFFFFF;

// The file's bytes: the pattern of |seed|, all zeros for seed 0 and all
// ones for kOnes.
std::string Data(size_t size, uint32_t seed) {
  if (seed == 0 || seed == kOnes) return std::string(size, seed == kOnes ? '\xFF' : '\0');
  return Pattern(size, seed);
}

// Every file of the mail directory, its name and its bytes, and the console.
uint64_t DigestOfRun(const Station& st, const RunResult& r) {
  uint64_t h = Digest(r.console);
  for (const auto& [name, bytes] : SnapshotOf(st, "mail/"))
    h = Digest(bytes, Digest(name, h));
  return h;
}

struct RequestCase {
  const char* what;
  size_t size;
  uint32_t seed;        // of the random bytes; 0: all zeros, kOnes: all ones
  const char* command;  // a line after the request's body, or ""
  int mailLimitKb;      // the mail threshold, 0: none
  uint64_t crlf;        // the digest with CR LF line ends
  uint64_t lf;          // the digest with KOVRAN_EOL=LF
};

const std::map<std::string, std::string> kVariants[] = {
    {{"TZ", "UTC"}},
    {{"TZ", "UTC"}, {"KOVRAN_PORTABLE", "1"}},
    {{"TZ", "UTC"}, {"KOVRAN_EOL", "LF"}},
    {{"TZ", "UTC"}, {"KOVRAN_EOL", "LF"}, {"KOVRAN_PORTABLE", "1"}},
};

std::string VariantName(const std::map<std::string, std::string>& env) {
  std::string name = env.count("KOVRAN_EOL") != 0 ? "LF" : "CR LF";
  if (env.count("KOVRAN_PORTABLE") != 0) name += ", portable";
  return name;
}

std::string Hex(uint64_t digest) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(digest));
  return text;
}

// Runs a request of USER1 for |title|, answered from the download file
// |name| of |data| (stamped kFileTime), the line |command| (if any) after the
// body; the digest of what the run left.
uint64_t RunRequest(const std::map<std::string, std::string>& env,
                    const std::string& name, const std::string& title,
                    const std::string& data, const std::string& command,
                    int mailLimitKb) {
  std::vector<std::string> config = Station::DefaultConfig();
  config[6] = std::to_string(mailLimitKb) + " -1 0";
  Station st(config);
  PutDownload(st, "download/" + name, data);
  std::vector<std::string> lines = {"SP KOVRAN < USER1", title, "please"};
  if (!command.empty()) lines.push_back(command);
  st.WriteMessage("msg.txt", lines);
  RunResult r = st.Run({"msg.txt"}, env);
  EXPECT_EQ(r.status, 0) << r.console;
  return DigestOfRun(st, r);
}

TEST(RequestBytes, FileRequestsAsRecorded) {
  const RequestCase cases[] = {
      {"empty file", 0, 1, "", 0, 0xEB6E3ABB0294F970u, 0xEB6E3ABB0294F970u},
      {"one byte", 1, 1, "", 0, 0xD7BF777718F985ECu, 0xCDE70FA56302F7ADu},
      {"short line", 61, 2, "", 0, 0x1CA4C7AFBCBB54D5u, 0xD3EAD0F7D960B6BEu},
      {"one whole line", 62, 3, "", 0, 0x1A01FC8950A8474Au, 0x9DDB703B148209C9u},
      {"a line and a byte", 63, 4, "", 0, 0xB6948C2CC4037568u, 0x8EB79BF1DFD87E68u},
      {"three whole lines", 186, 5, "", 0, 0x9E87FC557D9DE462u, 0x77F928EF921655D3u},
      {"a part less a byte", 4959, 6, "", 0, 0x097073AF279E3408u, 0xD77216D0C49EF460u},
      {"one whole part", 4960, 7, "", 0, 0x3FFD71A1B488BECFu, 0x028F23C03A20373Du},
      {"a part and a byte", 4961, 8, "", 0, 0x47D8DC31797C6FA5u, 0x4CF959B9B50BBD10u},
      {"all ones", 4961, kOnes, "", 0, 0x1080870538BAE4FBu, 0x4DC2660FDC2BDB4Au},
      {"all zeros", 4961, 0, "", 0, 0x51E1A6F62509D650u, 0x5013B39E5BC8B4DFu},
      {"two whole parts", 9920, 9, "", 0, 0x0AB3B44068286FA2u, 0xC694C42427B483E4u},
      {"three parts", 10000, 10, "", 0, 0x38B3C9AA7A93EF15u, 0x7A37D4570463B933u},
      {"the last part asked for", 10000, 11, "KOVRAN PART 3", 0, 0x9A97F07D1E4E0BD2u,
       0xB1A79339DE8EEBD6u},
      {"sent on elsewhere", 10000, 12, "KOVRAN TO sb all @ ww", 0, 0xA7F0979BC1949E83u,
       0x38EE4A460E98BA09u},
      {"255 parts", 1264800, 13, "", 0, 0xBEF5262E64A4A67Du, 0x00154E6AA2B5985Bu},
      {"part 128 of 255", 1264800, 14, "KOVRAN PART 128", 0, 0xF8D890F9614643A9u,
       0x4F4228AC0DF0C6F9u},
      {"255 parts rolled over", 1264800, 15, "", 100, 0xFB23D37B13CCA0BFu,
       0x1619C7E31449F3D5u},
      {"too many parts", 1264801, 16, "", 0, 0xF584C077E28AA6FEu, 0xA50766A4EEC0A477u},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& env : kVariants) {
      SCOPED_TRACE(VariantName(env));
      const uint64_t digest = RunRequest(env, "foo.zip", "FOO.ZIP", Data(c.size, c.seed),
                                         c.command, c.mailLimitKb);
      EXPECT_EQ(digest, env.count("KOVRAN_EOL") != 0 ? c.lf : c.crlf) << Hex(digest);
    }
  }
}

// A control byte in the file's name reaches the title, the header and the
// stop line, and is written there as "?".
TEST(RequestBytes, ControlByteInTheNameAsRecorded) {
  const uint64_t want[2] = {0xB4DE70DA6382766Du, 0x38C7D3565F1F1890u};  // CR LF, LF
  for (const auto& env : kVariants) {
    SCOPED_TRACE(VariantName(env));
    const uint64_t digest =
        RunRequest(env, "a\x01b.zip", "A\x01B.ZIP", Data(5000, 18), "", 0);
    EXPECT_EQ(digest, want[env.count("KOVRAN_EOL") != 0 ? 1 : 0]) << Hex(digest);
  }
}

// An error report for |name| of |size| bytes, stamped kFileTime, that lists
// the lines |list| ("01 000 001 FFF 02 ... FFF", the parts and their lines
// as hex words) and ends with |stamp| (a "[hex]" word), as another
// station's server sends it.
void WriteReportList(const Station& st, const std::string& name, long size,
                     const std::string& list, const std::string& stamp) {
  std::vector<std::string> sealed = {
      "7PLUS error report: " + name + " 050 " + std::to_string(size), list};
  sealed.push_back(stamp);
  sealed.push_back("00");
  uint16_t crc = 0;
  for (const std::string& line : sealed) {
    for (unsigned char ch : line + "\n") crc = CrcStep(crc, ch);
  }
  char word[32];
  std::snprintf(word, sizeof word, "CRC %04X", crc);
  std::vector<std::string> text = {"SP KOVRAN < DL1ABC", "FOO.ERR <+KOVRAN",
                                   "R:261222/0412Z @:DB0XYZ.#BAY.DEU.EU", "",
                                   " go_text. FOO.ERR"};
  text.insert(text.end(), sealed.begin(), sealed.end());
  text.push_back(word);
  text.push_back(" stop_text.");
  st.WriteMessage("msg.txt", text);
}

// The list words of lines |first| to |last| of each part from |firstPart|
// to |lastPart|.
std::string LineList(int firstPart, int lastPart, int first, int last) {
  std::string list;
  char word[32];
  for (int part = firstPart; part <= lastPart; ++part) {
    std::snprintf(word, sizeof word, "%02X ", part);
    list += word;
    for (int n = first; n <= last; ++n) {
      std::snprintf(word, sizeof word, "%03X ", n);
      list += word;
    }
    list += "FFF ";
  }
  return list;
}

// An error report for FOO.ZIP of |size| bytes that asks for the lines
// |lines| of part 1.
void WriteReport(const Station& st, long size, const std::vector<int>& lines) {
  std::string list = "01 ";
  char word[32];
  for (int n : lines) {
    std::snprintf(word, sizeof word, "%03X ", n);
    list += word;
  }
  WriteReportList(st, "FOO.ZIP", size, list + "FFF", "[58B16DB0]");
}

TEST(RequestBytes, CorrectionAnswerAsRecorded) {
  const uint64_t want[2] = {0xF99329137F975B67u, 0x0CA193D8D806598Du};  // CR LF, LF
  for (const auto& env : kVariants) {
    SCOPED_TRACE(VariantName(env));
    Station st;
    PutDownload(st, "download/foo.zip", Data(9000, 17));
    WriteReport(st, 9000, {0, 1, 2, 40, 79});
    RunResult r = st.Run({"msg.txt"}, env);
    EXPECT_EQ(r.status, 0) << r.console;
    const uint64_t digest = DigestOfRun(st, r);
    EXPECT_EQ(digest, want[env.count("KOVRAN_EOL") != 0 ? 1 : 0]) << Hex(digest);
  }
}

struct CorrectionCase {
  const char* what;
  const char* name;  // of the file, in the download directory and the report
  size_t size;
  uint32_t seed;
  std::string list;
  const char* stamp;
  int mailLimitKb;
  uint64_t crlf;
  uint64_t lf;
};

// Answers of every shape: a few lines, whole parts that fill a message and
// need continuations, lines and parts past the file's end, a message closed
// just full, a threshold that rolls the mail over between the messages, a
// control byte in the name; runs of lines that follow each other broken by
// a message's end, by a line out of order or named twice, by a part named
// again, by line numbers of four digits, and a run that ends in the file's
// last, short line.
TEST(RequestBytes, CorrectionAnswersAsRecorded) {
  const CorrectionCase cases[] = {
      {"one line", "foo.zip", 9000, 21, "01 028 FFF", "[58B16DB0]", 0,
       0x3F5293056756F509u, 0xC8CD21A05C387211u},
      {"a few lines of two parts", "foo.zip", 9000, 22, "01 000 04F FFF 02 001 002 FFF",
       "[58B16DB0]", 0, 0xECCF3660B97094A0u, 0xA7E441BBD7AC267Du},
      {"one whole part", "foo.zip", 9000, 23, LineList(1, 1, 0, 79), "[58B16DB0]", 0,
       0x9469E8EF9AC99969u, 0xF36EE7B95A4CEFB5u},
      {"a whole part and one line", "foo.zip", 9000, 24,
       LineList(1, 1, 0, 79) + "02 000 FFF", "[58B16DB0]", 0, 0xC7E38470D3DE5116u,
       0x7EDAA4DA31DABF87u},
      {"lines past the end", "foo.zip", 9000, 25, LineList(2, 4, 60, 79), "[58B16DB0]", 0,
       0x7740556AB5EFE48Au, 0x5D4434AA36101B14u},
      {"the last line of the file", "foo.zip", 9000, 26, "02 041 042 FFF", "[58B16DB0]",
       0, 0xB1B04F39A3EE541Du, 0x389E92BF158ABCB7u},
      {"many parts", "foo.zip", 400000, 27, LineList(1, 81, 0, 79), "[58B16DB0]", 0,
       0x5DD8265F3D71755Eu, 0xBAB17D0690DCA3FBu},
      {"every other line", "foo.zip", 400000, 28, LineList(3, 40, 10, 70), "[58B16DB0]",
       0, 0x9B5B3394E8F7E6CEu, 0x667290407C5BE931u},
      {"rolled over", "foo.zip", 400000, 29, LineList(1, 81, 0, 79), "[58B16DB0]", 100,
       0x668649F452526508u, 0x46178592DABFD1FEu},
      {"a control byte in the name", "a\x01b.zip", 9000, 30, LineList(1, 2, 0, 79),
       "[58B16DB0]", 0, 0x359E2AAC0C66AF0Du, 0x8C72128429E42266u},
      {"lines out of order, twice, and a part named again", "foo.zip", 9000, 31,
       "01 003 004 004 003 005 006 FFF 01 007 008 FFF 02 040 041 FFF", "[58B16DB0]", 0,
       0x6ECDC722D80889DFu, 0x812B01688C72DDC3u},
      {"line numbers of four digits", "foo.zip", 400000, 32,
       "01 FFC FFD FFE 1000 1001 1002 FFF 02 04E 04F 050 051 FFF", "[58B16DB0]", 0,
       0xD14F0D1E691671D3u, 0x2D8E337AF8AC6E02u},
      {"runs across messages", "foo.zip", 400000, 33, LineList(1, 12, 5, 74),
       "[58B16DB0]", 3, 0xA7FCEA42E9418238u, 0x4834BFDF62A00E6Du},
  };
  for (const CorrectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& env : kVariants) {
      SCOPED_TRACE(VariantName(env));
      std::vector<std::string> config = Station::DefaultConfig();
      config[6] = std::to_string(c.mailLimitKb) + " -1 0";
      Station st(config);
      PutDownload(st, std::string("download/") + c.name, Data(c.size, c.seed));
      std::string upper = c.name;
      for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      WriteReportList(st, upper, static_cast<long>(c.size), c.list, c.stamp);
      RunResult r = st.Run({"msg.txt"}, env);
      EXPECT_EQ(r.status, 0) << r.console;
      const uint64_t digest = DigestOfRun(st, r);
      EXPECT_EQ(digest, env.count("KOVRAN_EOL") != 0 ? c.lf : c.crlf) << Hex(digest);
    }
  }
}

}  // namespace

// kovfeed's reading of DIRMES.SYS and of the message files, pinned byte for
// byte: each case runs the real program on a message base whose texts lie
// awkwardly for a reader (line ends of every kind, lines longer than a
// piece, a code header or a line end across the boundary of the stream's
// buffer, no final line end, a DIRMES.SYS cut in a record, missing message
// files, read errors at every read of a long file) and compares a digest of
// everything the run leaves: the exit status, the console text and every
// file of the station (the output, KOVFEED.NBR, the record files,
// DIRMES.SYS). The digests were taken from a build whose scanner read its
// texts piece by piece and copied them through the stream's text mode; the
// reading may change, its results may not. A case that fails prints its
// digest and the whole console text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/message_base.h"
#include "tests/station.h"

namespace {

// The stream buffer of kovfeed's message files and of DIRMES.SYS.
constexpr size_t kBuffer = 16384;

uint64_t Fnv(uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // The length ends each field, so that bytes cannot move between fields.
  h ^= bytes.size();
  h *= 1099511628211ull;
  return h;
}

uint64_t DigestOf(const RunResult& r, const Station& st) {
  uint64_t h = 14695981039346656037ull;
  h = Fnv(h, std::to_string(r.status));
  h = Fnv(h, r.console);
  for (const auto& [name, bytes] : SnapshotOf(st)) {
    h = Fnv(h, name);
    h = Fnv(h, bytes);
  }
  return h;
}

// A line of a 7PLUS code part: 64 characters of the code alphabet's range.
std::string CodeLine(uint32_t& seed) {
  std::string line;
  for (int i = 0; i < 64; ++i) {
    seed = seed * 1103515245u + 12345u;
    line += static_cast<char>(0x21 + (seed >> 16) % 0xDE);  // 0x21 .. 0xFE
  }
  return line;
}

// A code part of |lines| code lines, each line ended by |eol|.
std::string Part(int lines, std::string_view eol, uint32_t seed) {
  std::string text = " go_7+. 001 of 001 FOO.ZIP 0014780 4A3B 80 (7PLUS v2.2) 1234";
  text += eol;
  for (int i = 0; i < lines; ++i) {
    text += CodeLine(seed);
    text += eol;
  }
  text += " stop_7+. (FOO.ZIP/01)";
  text += eol;
  return text;
}

std::string Head(std::string_view eol = "\r\n") {
  return "R:240101/1200Z @:DB0ABC.#BAY.DEU.EU" + std::string(eol) + std::string(eol);
}

// Ordinary lines of |size| (>= 2) bytes in all, the last one padded, CR LF
// ended.
std::string Filler(size_t size) {
  std::string text;
  for (int i = 0;; ++i) {
    std::string line = "An ordinary line " + std::to_string(i) + " of the bulletin.\r\n";
    if (text.size() + line.size() > size) break;
    text += line;
  }
  if (text.size() < size) text += std::string(size - text.size() - 1, 'p') + "\n";
  if (text.size() >= 2) text[text.size() - 2] = '\r';
  return text;
}

// Turns each CR LF of |text| into |eol|.
std::string WithEol(std::string_view text, std::string_view eol) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += eol;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The texts of the message files: each lies awkwardly for a reader.
std::vector<std::pair<std::string, std::string>> Texts() {
  const std::string part = Part(80, "\r\n", 1);
  std::vector<std::pair<std::string, std::string>> texts = {
      {"CR LF", Head() + part},
      {"LF", WithEol(Head() + part, "\n")},
      {"CR", WithEol(Head() + part, "\r")},
      {"CR CR LF", WithEol(Head() + part, "\r\r\n")},
      {"LF CR", WithEol(Head() + part, "\n\r")},
      {"header first, no line end", " go_7+."},
      {"six characters of a header", " go_7+"},
      {"two blanks before go_7+.", "  go_7+. 001 of 001\r\nmore\r\n"},
      {"empty", ""},
      {"no header", Head() + Filler(3000)},
      {"no final line end", Head() + part.substr(0, part.size() - 2)},
      {"a CR last", Head() + part.substr(0, part.size() - 1)},
      {"78 characters, CR LF, header", std::string(78, 'x') + "\r\n" + part},
      {"79 characters, header in the next piece", std::string(79, 'x') + part},
      {"79 characters, CR LF, header", std::string(79, 'x') + "\r\n" + part},
      {"80 characters, header", std::string(80, 'x') + part},
      {"158 characters, header", std::string(158, 'y') + part},
      {"78 characters, lone CR, CR LF, header", std::string(78, 'x') + "\r\r\n" + part},
      {"77 characters, lone CR, header", std::string(77, 'x') + "\r" + part},
      {"a line of 5,000 characters, header",
       Head() + std::string(5000, 'z') + "\r\n" + part},
      {"NUL and 0x1A bytes", Head() +
                                 std::string("a\0b\x1a"
                                             "c\r\n",
                                             7) +
                                 part},
      {"header line across the buffer", Filler(kBuffer - 3) + part},
      {"header at the buffer's end", Filler(kBuffer - 7) + part},
      {"CR LF across the buffer", Filler(kBuffer - 1) + "\r\n" + part},
      {"lone CR last in the buffer", Filler(kBuffer - 1) + "\r" + part},
      {"lone CR last in the buffer, a line", Filler(kBuffer - 1) + "\rtext\r\n" + part},
      {"CR CR LF across the buffer", Filler(kBuffer - 2) + "\r\r\n" + part},
      {"header after two buffers", Filler(2 * kBuffer + 100) + part},
      {"copy of three buffers and more",
       Head() + part + Filler(kBuffer) + WithEol(Part(300, "\r\n", 7), "\n") + "\r\r"},
      {"LF ended, header across the buffer", WithEol(Filler(kBuffer - 3), "\n") + part},
      {"line ends at every text-mode chunk",
       Head() + part + std::string(kBuffer - part.size() - 40, 'q') + "\r\n" +
           Filler(2 * kBuffer)},
  };
  return texts;
}

// The message base of every text, with messages around them that are
// passed over, refused or have no file.
struct Base {
  std::vector<int64_t> textNumbers;  // the message of each text, in order
};

Base WriteBase(MessageBase& base, char status = 'N') {
  Base b;
  int64_t number = 1;
  const auto texts = Texts();
  for (size_t i = 0; i < texts.size(); ++i) {
    // Records enough that DIRMES.SYS spans several buffers, and some that
    // lie across a buffer boundary.
    for (int k = 0; k < 5; ++k)
      base.Add({k % 2 ? 'A' : 'T', 'N', number++, "ALL", "DL1ABC", "DB0ABC", ""});
    const char type = i % 3 == 0 ? 'P' : 'B';
    const std::string to = type == 'P' ? "DL3QQQ" : "ALL";
    HostMessage m{type,     i % 2 ? status : 'F', number,        to,
                  "DL1ABC", "DB0ABC.#BAY",        texts[i].first};
    b.textNumbers.push_back(number++);
    base.Add(m, texts[i].second);
    if (i % 4 == 1) base.Add({'P', 'F', number++, "DL3QQQ", "DL1ABC", "DB0XYZ", "gone"});
    if (i % 5 == 2) base.Add({'X', 'F', number++, "ALL", "DL1ABC", "DB0XYZ", "no type"});
  }
  for (int k = 0; k < 100; ++k)
    base.Add({'T', 'N', number++, "ALL", "DL1ABC", "DB0ABC", ""});
  return b;
}

struct Case {
  const char* what;
  int recordSize = kRecord194;
  std::vector<std::string> args = {"f.out"};
  std::map<std::string, std::string> env;
  // Changes the station or the base before the base is written.
  std::function<void(Station&, MessageBase&, const Base&)> prepare;
};

std::string MessageFile(const MessageBase& base, const Base& b, size_t text) {
  std::string name = base.MessageFileName(b.textNumbers[text]);
  return name.substr(name.rfind('/') + 1);
}

size_t TextIndex(const char* what) {
  const auto texts = Texts();
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].first == what) return i;
  }
  return 0;
}

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"a first run", kRecord194, {"f.out"}, {}, nullptr},
      {"a first run, 222-byte records", kRecord222, {"f.out"}, {}, nullptr},
      {"with /k", kRecord194, {"f.out", "/k"}, {}, nullptr},
      {"with /k after message 60",
       kRecord194,
       {"f.out", "/K"},
       {},
       [](Station& st, MessageBase&, const Base&) {
         st.WriteFile("KOVFEED.NBR", "KOVFEED Last scan: 00000060\r\n");
       }},
      {"with /k after message 60, 222-byte records",
       kRecord222,
       {"f.out", "/k"},
       {},
       [](Station& st, MessageBase&, const Base&) {
         st.WriteFile("KOVFEED.NBR", "KOVFEED Last scan: 00000060\r\n");
       }},
      {"output with LF line ends",
       kRecord194,
       {"f.out"},
       {{"KOVRAN_EOL", "LF"}},
       nullptr},
      {"DIRMES.SYS cut in a record",
       kRecord194,
       {"f.out"},
       {},
       [](Station&, MessageBase& base, const Base&) {
         base.SetTrailing("P\x01\x02\x03");
       }},
      {"DIRMES.SYS cut in a record, 222-byte records",
       kRecord222,
       {"f.out"},
       {},
       [](Station&, MessageBase& base, const Base&) {
         base.SetTrailing(std::string(221, 'P'));
       }},
      {"a filter",
       kRecord194,
       {"f.out"},
       {},
       [](Station& st, MessageBase&, const Base&) {
         st.WriteFile("M_FILTER.SYS", "!P DL3QQQ\r\nB ALL\r\n");
       }},
      {"an output with a record file left",
       kRecord194,
       {"f.out"},
       {},
       [](Station& st, MessageBase&, const Base&) {
         st.WriteFile("f.out", "\r\nSB ALL @ X < Y\r\nold\r\n/EX\r\nhalf a mess");
         st.WriteFile("f.flk", "0 26 3\r\n26 4000 9\r\n");
       }},
  };
  // Read errors at every read of DIRMES.SYS up to its end, with and
  // without /k.
  for (int n = 1; n <= 5; ++n) {
    for (bool kill : {false, true}) {
      Case c{"a read error of DIRMES.SYS", kRecord194, {"f.out"}, {}, nullptr};
      if (kill) c.args.push_back("/k");
      c.env["KOVRAN_FAULTS"] = "read:" + std::to_string(n) + ":EIO:DIRMES.SYS";
      cases.push_back(c);
    }
  }
  // Read errors at every read of the long message files.
  for (const char* text :
       {"copy of three buffers and more", "header after two buffers",
        "header line across the buffer", "lone CR last in the buffer, a line",
        "line ends at every text-mode chunk", "CR LF"}) {
    for (int n = 1; n <= 6; ++n) {
      Case c{text, kRecord194, {"f.out"}, {}, nullptr};
      // The file's name is added when the base is made.
      c.env["KOVRAN_FAULTS"] = "read:" + std::to_string(n) + ":EIO:";
      cases.push_back(c);
    }
  }
  // Failed writes of the output and the kill mark.
  for (const char* faults : {"write:1:ENOSPC:f.out", "write:3:ENOSPC:f.out",
                             "write:2:EROFS:DIRMES.SYS", "seek:3:EIO:DIRMES.SYS"}) {
    Case c{faults, kRecord194, {"f.out", "/k"}, {{"KOVRAN_FAULTS", faults}}, nullptr};
    cases.push_back(c);
  }
  return cases;
}

// The digests of the cases, in the order of Cases().
const uint64_t kDigests[] = {
    0xbff1c44c11ec0258ull,  // a first run f.out
    0x001687ffc0be340dull,  // a first run, 222-byte records f.out
    0xcb55af286f81e382ull,  // with /k f.out /k
    0x08fc9371c81029abull,  // with /k after message 60 f.out /K
    0xc9abf66ef116ba92ull,  // with /k after message 60, 222-byte records f.out /k
    0x228fa3afd98f9316ull,  // output with LF line ends f.out KOVRAN_EOL=LF
    0x63b6742113f027b8ull,  // DIRMES.SYS cut in a record f.out
    0x7fded8c04fadf3c6ull,  // DIRMES.SYS cut in a record, 222-byte records f.out
    0xe4636578b234eafaull,  // a filter f.out
    0xee25207e78ef93e7ull,  // an output with a record file left f.out
    0x3608f4a16da2886full,  // a read error of DIRMES.SYS f.out
                            // KOVRAN_FAULTS=read:1:EIO:DIRMES.SYS
    0xca83f23071787c4eull,  // a read error of DIRMES.SYS f.out /k
                            // KOVRAN_FAULTS=read:1:EIO:DIRMES.SYS
    0xfad30612079ace05ull,  // a read error of DIRMES.SYS f.out
                            // KOVRAN_FAULTS=read:2:EIO:DIRMES.SYS
    0x919ee83879e003afull,  // a read error of DIRMES.SYS f.out /k
                            // KOVRAN_FAULTS=read:2:EIO:DIRMES.SYS
    0xf2ed55484ce1b54dull,  // a read error of DIRMES.SYS f.out
                            // KOVRAN_FAULTS=read:3:EIO:DIRMES.SYS
    0x2a7afbfbff2a3b9eull,  // a read error of DIRMES.SYS f.out /k
                            // KOVRAN_FAULTS=read:3:EIO:DIRMES.SYS
    0xea6db76d3d7d443aull,  // a read error of DIRMES.SYS f.out
                            // KOVRAN_FAULTS=read:4:EIO:DIRMES.SYS
    0xd07a2158c7303cf2ull,  // a read error of DIRMES.SYS f.out /k
                            // KOVRAN_FAULTS=read:4:EIO:DIRMES.SYS
    0xc5d968a25c465513ull,  // a read error of DIRMES.SYS f.out
                            // KOVRAN_FAULTS=read:5:EIO:DIRMES.SYS
    0xae60e6a4cf61ce71ull,  // a read error of DIRMES.SYS f.out /k
                            // KOVRAN_FAULTS=read:5:EIO:DIRMES.SYS
    0xa75e5e8a637518f3ull,  // copy of three buffers and more f.out
                            // KOVRAN_FAULTS=read:1:EIO:
    0x395ca5f2da87d2e4ull,  // copy of three buffers and more f.out
                            // KOVRAN_FAULTS=read:2:EIO:
    0x8c0858cfaf6f9734ull,  // copy of three buffers and more f.out
                            // KOVRAN_FAULTS=read:3:EIO:
    0x8c0858cfaf6f9734ull,  // copy of three buffers and more f.out
                            // KOVRAN_FAULTS=read:4:EIO:
    0x8c0858cfaf6f9734ull,  // copy of three buffers and more f.out
                            // KOVRAN_FAULTS=read:5:EIO:
    0x2a89d567dc81581aull,  // copy of three buffers and more f.out
                            // KOVRAN_FAULTS=read:6:EIO:
    0xfb35241ed7e333fbull,  // header after two buffers f.out KOVRAN_FAULTS=read:1:EIO:
    0xfb35241ed7e333fbull,  // header after two buffers f.out KOVRAN_FAULTS=read:2:EIO:
    0xfb35241ed7e333fbull,  // header after two buffers f.out KOVRAN_FAULTS=read:3:EIO:
    0xeb03d80a4912f06eull,  // header after two buffers f.out KOVRAN_FAULTS=read:4:EIO:
    0x15a45347099d6cb7ull,  // header after two buffers f.out KOVRAN_FAULTS=read:5:EIO:
    0x15a45347099d6cb7ull,  // header after two buffers f.out KOVRAN_FAULTS=read:6:EIO:
    0xf1a87fea00627009ull,  // header line across the buffer f.out
                            // KOVRAN_FAULTS=read:1:EIO:
    0xf1a87fea00627009ull,  // header line across the buffer f.out
                            // KOVRAN_FAULTS=read:2:EIO:
    0x1bd2f28ac93a7b8eull,  // header line across the buffer f.out
                            // KOVRAN_FAULTS=read:3:EIO:
    0xa1707936108b843eull,  // header line across the buffer f.out
                            // KOVRAN_FAULTS=read:4:EIO:
    0xa1707936108b843eull,  // header line across the buffer f.out
                            // KOVRAN_FAULTS=read:5:EIO:
    0xa1707936108b843eull,  // header line across the buffer f.out
                            // KOVRAN_FAULTS=read:6:EIO:
    0x97b45c75ac544fffull,  // lone CR last in the buffer, a line f.out
                            // KOVRAN_FAULTS=read:1:EIO:
    0x97b45c75ac544fffull,  // lone CR last in the buffer, a line f.out
                            // KOVRAN_FAULTS=read:2:EIO:
    0x4906fe202c838416ull,  // lone CR last in the buffer, a line f.out
                            // KOVRAN_FAULTS=read:3:EIO:
    0x38678dc7e3112ac6ull,  // lone CR last in the buffer, a line f.out
                            // KOVRAN_FAULTS=read:4:EIO:
    0x3c005df4e28a186cull,  // lone CR last in the buffer, a line f.out
                            // KOVRAN_FAULTS=read:5:EIO:
    0x3c005df4e28a186cull,  // lone CR last in the buffer, a line f.out
                            // KOVRAN_FAULTS=read:6:EIO:
    0x40e7e4a604849ae1ull,  // line ends at every text-mode chunk f.out
                            // KOVRAN_FAULTS=read:1:EIO:
    0x75a842db2172a5f1ull,  // line ends at every text-mode chunk f.out
                            // KOVRAN_FAULTS=read:2:EIO:
    0xda50150ac374d208ull,  // line ends at every text-mode chunk f.out
                            // KOVRAN_FAULTS=read:3:EIO:
    0xda50150ac374d208ull,  // line ends at every text-mode chunk f.out
                            // KOVRAN_FAULTS=read:4:EIO:
    0xda50150ac374d208ull,  // line ends at every text-mode chunk f.out
                            // KOVRAN_FAULTS=read:5:EIO:
    0xda50150ac374d208ull,  // line ends at every text-mode chunk f.out
                            // KOVRAN_FAULTS=read:6:EIO:
    0x970fa6d07f619d3bull,  // CR LF f.out KOVRAN_FAULTS=read:1:EIO:
    0x96d8ae2e975f4b63ull,  // CR LF f.out KOVRAN_FAULTS=read:2:EIO:
    0x34f11ff6fd6c679eull,  // CR LF f.out KOVRAN_FAULTS=read:3:EIO:
    0x34f11ff6fd6c679eull,  // CR LF f.out KOVRAN_FAULTS=read:4:EIO:
    0xbff1c44c11ec0258ull,  // CR LF f.out KOVRAN_FAULTS=read:5:EIO:
    0xbff1c44c11ec0258ull,  // CR LF f.out KOVRAN_FAULTS=read:6:EIO:
    0x2c0bfa98c94d9a15ull,  // write:1:ENOSPC:f.out f.out /k
                            // KOVRAN_FAULTS=write:1:ENOSPC:f.out
    0xefde228b1b87916aull,  // write:3:ENOSPC:f.out f.out /k
                            // KOVRAN_FAULTS=write:3:ENOSPC:f.out
    0x037ccea000911f1full,  // write:2:EROFS:DIRMES.SYS f.out /k
                            // KOVRAN_FAULTS=write:2:EROFS:DIRMES.SYS
    0x0fbaac12caf101aeull,  // seek:3:EIO:DIRMES.SYS f.out /k
                            // KOVRAN_FAULTS=seek:3:EIO:DIRMES.SYS
};

TEST(FeedReading, ResultsPinned) {
  const std::vector<Case> cases = Cases();
  const bool print = std::getenv("KOV_PRINT_DIGESTS") != nullptr;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Station st;
    MessageBase base(st, c.recordSize);
    const Base b = WriteBase(base);
    if (c.prepare) c.prepare(st, base, b);
    std::map<std::string, std::string> env = c.env;
    auto faults = env.find("KOVRAN_FAULTS");
    if (faults != env.end() && faults->second.back() == ':') {
      faults->second += MessageFile(base, b, TextIndex(c.what));
    }
    base.Write();
    for (const auto& [key, value] : base.Env()) env.emplace(key, value);
    RunResult r = st.Run(c.args, env, KOVFEED_BIN);
    const uint64_t digest = DigestOf(r, st);
    std::string label = std::string(c.what);
    for (const std::string& a : c.args) label += " " + a;
    for (const auto& [key, value] : c.env) label += " " + key + "=" + value;
    if (print) {
      std::printf("    0x%016llxull,  // %s\n", static_cast<unsigned long long>(digest),
                  label.c_str());
      if (std::string_view(std::getenv("KOV_PRINT_DIGESTS")) == "console")
        std::printf("%s\n", r.console.c_str());
    }
    ASSERT_LT(i, std::size(kDigests)) << "no digest for " << label;
    const uint64_t expected = kDigests[i];
    EXPECT_EQ(digest, expected)
        << "case " << i << ": " << label << "\nstatus " << r.status << ", console:\n"
        << r.console;
  }
}

}  // namespace

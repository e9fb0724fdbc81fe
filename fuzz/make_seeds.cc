// Writes the seed corpora of the fuzz targets into the directory given (the
// committed ones are in fuzz/corpus): parts made by our own encoder,
// requests as users send them, and configurations.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/code_parts_for_test.h"
#include "codec/tables.h"
#include "fuzz/pending_file.h"

namespace {

// Creates missing parent directories too, so the root need not exist beforehand. Streaming a
// std::string writes its full length, so NUL bytes in binary seeds survive.
void Put(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

// Puts between parts the same seven bytes the targets search for, and none after the last, so a
// single part comes out unchanged.
std::string Joined(const std::vector<TestPart>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "\n=====\n";
    out += parts[i].Text();
  }
  return out;
}

// An empty string still gets its separators, so later sections keep their positions: {"a", "",
// "b"} becomes two separators in a row, which the feed target reads as an empty second section.
std::string Joined(const std::vector<std::string>& files) {
  std::string out;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out += "\n=====\n";
    out += files[i];
  }
  return out;
}

// A DIRMES.SYS record of |layout| (194 or 222 bytes) for a message.
std::string Record(size_t layout, char type, char status, long number,
                   const std::string& via, const std::string& from, const std::string& to,
                   const std::string& title) {
  // Starting from zeros leaves NUL padding behind any text shorter than its field.
  std::string r(layout, '\0');
  const bool wide = layout == 222;
  r[0] = type;
  r[1] = status;
  // The number is stored low byte first, in 8 bytes for the wide layout and 4 otherwise: 1001 is
  // 0x3E9, so the bytes are E9 03 00 00.
  for (int i = 0; i < (wide ? 8 : 4); ++i)
    r[2 + static_cast<size_t>(i)] =
        static_cast<char>((static_cast<unsigned long>(number) >> (8 * i)) & 0xFF);
  // Replaces exactly as many bytes as it inserts, cutting text at the field width, so the record
  // length and the offsets of later fields never shift.
  auto field = [&](size_t at, size_t width, const std::string& text) {
    r.replace(at, std::min(width, text.size()), text.substr(0, width));
  };
  // In the narrow layout these fields adjoin and fill the record: 21+41=62, 62+7=69, 69+20=89,
  // 89+105=194. An offset changed here must match what DecodeDirmesRecord expects.
  field(wide ? 33 : 21, 41, via);
  field(wide ? 74 : 62, 7, from);
  field(wide ? 81 : 69, wide ? 7 : 20, to);
  field(wide ? 101 : 89, wide ? 61 : 105, title);
  return r;
}

// The end is exclusive: Lines(81, 146) gives 81 to 145, which is 65 lines.
std::vector<int> Lines(int first, int end) {
  std::vector<int> lines;
  for (int g = first; g < end; ++g) lines.push_back(g);
  return lines;
}

// The seeds made from a partly decoded file: error reports, correction
// files, metafiles and ERRORS.BIG, in a station under a temporary directory.
bool PendingSeeds(const std::string& root) {
  char tmpl[] = "/tmp/kovseeds-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return false;
  const auto old = std::filesystem::current_path();
  // MakePendingFile works with relative paths and empties download/, work/, mail/ and conv/, so it
  // must run inside this scratch directory and not where the tool was started.
  std::filesystem::current_path(tmpl);
  PendingFile few, more, whole, most;
  // The chain stops at the first failure. What the later lines need is held in memory by the
  // PendingFile objects, so the directory can be deleted before the seeds are written.
  const bool ok = MakePendingFile(9000, {3, 90}, &few) &&
                  MakePendingFile(9000, {3, 90, 91, 140}, &more) &&
                  MakePendingFile(9000, Lines(1, 146), &most) &&
                  MakePendingFile(9000, Lines(81, 146), &whole);
  // Going back comes before any Put, because root may be a relative path.
  std::filesystem::current_path(old);
  std::filesystem::remove_all(tmpl);
  if (!ok) return false;
  Put(root + "/error_fuzz", "two_lines", few.report);
  Put(root + "/error_fuzz", "four_lines", more.report);
  // Here 65 consecutive lines are missing, up to the last one, in contrast to the scattered losses
  // above.
  Put(root + "/error_fuzz", "run", whole.report);
  // The correction target's file lacks all lines but the first.
  Put(root + "/correction_fuzz", "first_file", most.corrections[0]);
  // The target stages at most three files, so any further corrections joined here would go unread.
  Put(root + "/correction_fuzz", "continued", Joined(most.corrections));
  Put(root + "/correction_fuzz", "other_lines", few.corrections[0]);
  Put(root + "/metaindex_fuzz", "two_lines", few.metafile);
  Put(root + "/metaindex_fuzz", "four_lines", more.metafile);
  Put(root + "/metaindex_fuzz", "run", whole.metafile);
  // ERRORS.BIG holds withheld reports as they would be mailed.
  Put(root + "/report_index_fuzz", "two_reports", few.report + more.report);
  Put(root + "/report_index_fuzz", "three_reports",
      few.report + whole.report + more.report);
  return true;
}

}  // namespace

// Returns 2 for wrong usage and 1 when the pending file fails; by then the decode, request and
// config seeds are already written, but not the feed ones.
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
  // Works on a copy, so the intact parts stay as they were. The second part loses one line, and
  // one symbol of a line in the first part is changed, giving both a gap and a damaged line in one
  // seed.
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

  if (!PendingSeeds(root)) {
    std::fprintf(stderr, "make_seeds: the pending file could not be made\n");
    return 1;
  }

  // kovfeed: a flag byte, DIRMES.SYS, KOVFEED.NBR, M_FILTER.SYS, a message
  // file, the settings.
  const std::string feed = root + "/feed_fuzz";
  const std::string message =
      "R:240101/1200Z @:DB0ABC.#BAY.DEU.EU\r\n\r\n" + one[0].Text();
  // The stored number 1000 lies just below the record numbers 1001 to 1003 used in the directories
  // below.
  const std::string nbr = "KOVFEED Last scan: 00001000\r\n";
  const std::string filter = "P KOVRAN\r\n!B ALL\r\nB 7PLUS\r\n";
  const std::string dirmes194 =
      Record(194, 'P', 'N', 1001, "DB0ABC.#BAY.DEU.EU", "DL1ABC", "KOVRAN", "FOO.7PL") +
      Record(194, 'B', 'F', 1002, "DB0XYZ", "DL2XY", "7PLUS", "foo.p01/02") +
      Record(194, 'P', 'N', 1003, "", "DL1ABC", "SYSOP", "hello");
  const std::string dirmes222 =
      Record(222, 0, 0, 1003, "", "", "", "") +
      Record(222, 'P', 'N', 1001, "DB0ABC", "DL1ABC", "KOVRAN", "FOO.7PL") +
      Record(222, 'B', 'F', 1002, "DB0XYZ", "DL2XY", "7PLUS", "foo.p01/02");
  const std::string settings = "DB0KOV\r\nh2\r\nh3\r\nh4\r\ndata/\r\nmsgs/\r\n";
  const std::string conf = "callsign = DB0KOV # the call\ndata = data\nmessages = msgs\n";
  // Flag 1 sets only bit 0, so the scan runs with /k on the INIT.SRV settings.
  Put(feed, "init_srv", "\x01" + Joined({dirmes194, nbr, filter, message, settings}));
  // Flag 6 is 2 + 4: key = value settings together with KOVFEED_RECORD=222, which is why this seed
  // carries the 222-byte records. The two empty strings leave out KOVFEED.NBR and M_FILTER.SYS.
  Put(feed, "host_conf",
      std::string("\x06") + Joined({dirmes222, "", "", message, conf}));
  // The zero flag byte needs the count constructor; a "\0" literal would convert to an empty
  // string and the first byte of DIRMES.SYS would be taken as flags.
  Put(feed, "no_state",
      std::string(1, '\0') + Joined({dirmes194, "", filter, message, settings}));
  return 0;
}

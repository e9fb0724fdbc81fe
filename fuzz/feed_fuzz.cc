// The host's files as kovfeed finds them, from a host of either layout or
// damaged: DIRMES.SYS, KOVFEED.NBR, M_FILTER.SYS and the message files of
// its records, scanned (with /k when the first byte is odd) into an output
// file. The settings text is read by both readers of host settings; the scan
// itself always gets settings that name directories of the station, so that
// the input cannot lead it to the machine's own files.
//
// The input: one flag byte, then up to five sections separated by lines
// "=====": DIRMES.SYS, KOVFEED.NBR, M_FILTER.SYS, the text of every message
// file, the settings text (whose first line is also the host's call).
//   flag bit 0: /k    bit 1: key = value settings    bit 2: KOVFEED_RECORD=222
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "feed/dirmes_record.h"
#include "feed/host_settings.h"
#include "feed/message_filter.h"
#include "feed/scan_state.h"
#include "feed/scanner.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr int kMaxMessageFiles = 16;

void Remove(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(FuzzStation() + path, ec);
}

// The first line of |text| without bytes that would end a line.
std::string FirstLine(std::string_view text) {
  std::string line(text.substr(0, text.find_first_of("\r\n")));
  for (char& c : line) {
    if (c == '\0' || c == 0x1A) c = 'X';
  }
  return line.substr(0, 90);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStation();
  for (const char* name : {"data", "msgs", "out.txt", "KOVFEED.NBR", "M_FILTER.SYS",
                           "INIT.SRV", "host.conf", "fuzz.srv", "KOVFEED.TMP"})
    Remove(name);
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view section[5];
  for (std::string_view& s : section) {
    size_t sep = input.find("\n=====\n");
    s = input.substr(0, sep);
    if (sep == std::string_view::npos) break;
    input.remove_prefix(sep + 7);
  }

  PutFuzzFile("fuzz.srv", section[4]);
  FeedSettings parsed;
  ReadInitSrv("fuzz.srv", &parsed);
  ReadHostConf("fuzz.srv", &parsed);

  const std::string call = FirstLine(section[4]);
  if ((flags & 2) != 0) {
    PutFuzzFile("host.conf", "callsign = " + call + "\ndata = data\nmessages = msgs\n");
    setenv("KOVFEED_HOSTCONF", (FuzzStation() + "host.conf").c_str(), 1);
  } else {
    PutFuzzFile("INIT.SRV", call + "\r\nh2\r\nh3\r\nh4\r\ndata/\r\nmsgs/\r\n");
    unsetenv("KOVFEED_HOSTCONF");
  }
  if ((flags & 4) != 0)
    setenv("KOVFEED_RECORD", "222", 1);
  else
    unsetenv("KOVFEED_RECORD");
  SettingsResult settings = ReadFeedSettings();
  if (settings.status != SettingsRead::kOk) return 0;

  std::filesystem::create_directories(FuzzStation() + "data");
  PutFuzzFile(settings.settings.dirmesPath, section[0]);
  const size_t record = DirmesRecordSize(settings.settings.layout);
  for (size_t at = 0, files = 0;
       at + record <= section[0].size() && files < kMaxMessageFiles; at += record) {
    auto r = DecodeDirmesRecord(reinterpret_cast<const uint8_t*>(section[0].data() + at),
                                settings.settings.layout);
    if (!r) continue;
    const std::string path = MessageFilePath(settings.settings, r->number);
    std::error_code ec;
    std::filesystem::create_directories(
        std::filesystem::path(FuzzStation() + path).parent_path(), ec);
    PutFuzzFile(path, section[3]);
    ++files;
  }
  if (!section[1].empty()) PutFuzzFile("KOVFEED.NBR", section[1]);
  if (!section[2].empty()) PutFuzzFile("M_FILTER.SYS", section[2]);
  std::vector<std::string> args = {"out.txt"};
  if ((flags & 1) != 0) args.push_back("/k");
  RunScan(args);
  return 0;
}

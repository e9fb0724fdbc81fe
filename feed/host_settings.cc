/*
 * Works out the host's call, its two paths, the case of its file names and the record layout.
 * ReadFeedSettings picks one source, lets ReadInitSrv or ReadHostConf fill the settings, and sets
 * the layout last. Both readers gather values in locals and touch the caller's settings only on
 * success, so a failed read leaves no half-filled result.
 */
#include "feed/host_settings.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/ascii_case.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/station_names.h"
#include "common/text_line.h"

namespace {

constexpr size_t kInitSrvPiece = 99;
// Lines of the key = value file; a longer one is read as several.
constexpr size_t kHostConfPiece = 4096;

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The leading 1 to 6 letters or digits of |text|, no blanks skipped.
std::string LeadingCall(std::string_view text) {
  // "DB0XYZ-1" gives "DB0XYZ", while " DB0XYZ" gives an empty call because the leading blank stops
  // the loop at once.
  size_t n = 0;
  while (n < text.size() && n < 6 && IsAlnum(text[n])) ++n;
  return std::string(text.substr(0, n));
}

// The piece as "%[^\n]" reads it: up to the line end or NUL.
std::string WholeLine(std::string_view piece) {
  std::string_view line = UpToNul(piece);
  // Only the line end is dropped. Blanks at either end stay part of the path, unlike in
  // ReadHostConf, which trims its values.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return std::string(line);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// KOVFEED_RECORD when it names a layout.
std::optional<DirmesLayout> LayoutFromEnvironment() {
  const char* record = std::getenv("KOVFEED_RECORD");
  if (record == nullptr) return std::nullopt;
  std::string_view value = record;
  if (value == "222") return DirmesLayout::k222;
  if (value == "194") return DirmesLayout::k194;
  // The match is exact: an empty value, "222 " or any other number counts as not set, and the
  // default of the source applies.
  return std::nullopt;
}

}  // namespace

SettingsRead ReadInitSrv(std::string_view path, FeedSettings* settings) {
  auto in = DosFile::Open(path, OpenMode::kRead, FileKind::kText);
  if (!in) return SettingsRead::kOpenFailed;
  FeedSettings read;
  int counted = 0;
  std::string piece;
  // Counts pieces, not lines: a second line of 150 characters makes two pieces and, unless the
  // latter begins like a comment, moves the directories to the wrong counts. Reading stops at the
  // sixth counted piece, so whatever follows it has no effect.
  while (counted < 6) {
    PieceEnd end = ReadTextPiece(*in, kInitSrvPiece, piece);
    if (end == PieceEnd::kError || end == PieceEnd::kNone) break;
    if (IsConfigComment(piece)) continue;
    ++counted;
    if (counted == 1) read.hostCall = LeadingCall(piece);
    if (counted == 5) read.dirmesPath = DirmesPath(WholeLine(piece), false);
    if (counted == 6) read.messageDir = WholeLine(piece);
  }
  in->Close();
  if (counted < 6) return SettingsRead::kIncomplete;
  *settings = read;
  return SettingsRead::kOk;
}

SettingsRead ReadHostConf(std::string_view path, FeedSettings* settings) {
  auto in = DosFile::Open(path, OpenMode::kRead, FileKind::kText);
  if (!in) return SettingsRead::kOpenFailed;
  bool haveCall = false, haveData = false, haveMessages = false;
  std::string call, data, messages;
  std::string piece;
  PieceEnd end;
  while ((end = ReadTextPiece(*in, kHostConfPiece, piece)) != PieceEnd::kNone &&
         end != PieceEnd::kError) {
    std::string_view line = UpToNul(piece);
    // The comment is cut before "=" is looked for, so "#data = /a" is no setting and "data = /a#b"
    // gives "/a". Without a "#", find returns npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    // Keys are matched with regard to case, other keys are passed over, and when a key is repeated
    // the last one wins.
    if (key == "callsign") {
      call = LeadingCall(value);
      haveCall = true;
    } else if (key == "data") {
      data = value;
      haveData = true;
    } else if (key == "messages") {
      messages = value;
      haveMessages = true;
    }
  }
  in->Close();
  // All three keys must be present, but only the directories must have a value: "callsign =" is
  // accepted and leaves the call empty.
  if (end == PieceEnd::kError || !haveCall || !haveData || !haveMessages ||
      data.empty() || messages.empty()) {
    return SettingsRead::kIncomplete;
  }
  AppendDirSeparator(data);
  AppendDirSeparator(messages);
  settings->hostCall = call;
  settings->dirmesPath = DirmesPath(data, true);
  settings->messageDir = messages;
  settings->lowerCaseNames = true;
  return SettingsRead::kOk;
}

SettingsResult ReadFeedSettings() {
  SettingsResult result;
  std::optional<DirmesLayout> chosen = LayoutFromEnvironment();
  const char* conf = std::getenv("KOVFEED_HOSTCONF");
  // INIT.SRV wins even when KOVFEED_HOSTCONF is set. With neither, this branch is taken too, so
  // the failure is reported under the name INIT.SRV.
  if (DosExists(kInitSrvName) || conf == nullptr || *conf == '\0') {
    result.source = kInitSrvName;
    result.status = ReadInitSrv(kInitSrvName, &result.settings);
    // Must follow the reader: ReadInitSrv assigns the whole struct on success and would reset a
    // layout chosen earlier.
    result.settings.layout = chosen.value_or(DirmesLayout::k194);
  } else {
    result.source = conf;
    result.status = ReadHostConf(conf, &result.settings);
    result.settings.layout = chosen.value_or(DirmesLayout::k222);
  }
  return result;
}

std::string MessageFilePath(const FeedSettings& settings, int32_t number) {
  return MessageFilePath(settings.messageDir, number, settings.lowerCaseNames);
}

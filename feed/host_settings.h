// Where the scanner finds the host BBS's files, and in which layout
// DIRMES.SYS is written.
//
// The settings come from INIT.SRV in the current directory, the host's own
// configuration: its counted lines are those that do not begin with NUL, a
// line end or "#", read in pieces of at most 99 characters. The 1st gives
// the BBS call (its leading 1 to 6 letters or digits), the 5th the directory
// of DIRMES.SYS and the 6th the message directory, each the whole line and
// ending in a separator; lines 2 to 4 are the host's.
//
// A host built for 64-bit Linux may instead have a key = value file, named by
// the environment variable KOVFEED_HOSTCONF and used when INIT.SRV is absent:
// "#" starts a comment, blanks around "=" are ignored, and three keys count:
//
//   callsign = DB0XYZ          the BBS call
//   data     = /var/bbs/data   the directory of dirmes.sys
//   messages = /var/bbs/mail   the message directory (mail7/m_234567.mes ...)
//
// A separator is appended to both directories when missing, and the host's
// files there are named in lower case. Such a host writes 222-byte records.
//
// KOVFEED_RECORD=222 selects the 222-byte records also with INIT.SRV, and
// KOVFEED_RECORD=194 the 194-byte records also with the key = value file.
#ifndef FEED_HOST_SETTINGS_H_
#define FEED_HOST_SETTINGS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "feed/dirmes_record.h"

struct FeedSettings {
  std::string hostCall;    // may be empty
  std::string dirmesPath;  // the directory followed by the file name
  std::string messageDir;  // ends in a separator, except as INIT.SRV wrote it
  DirmesLayout layout = DirmesLayout::k194;
  bool lowerCaseNames = false;  // the host names its files in lower case
};

enum class SettingsRead {
  kOk,
  kOpenFailed,  // the file cannot be opened
  kIncomplete,  // too few lines, a key missing, or a read error
};

struct SettingsResult {
  SettingsRead status = SettingsRead::kOk;
  std::string source;  // "INIT.SRV" or the key = value file, for messages
  FeedSettings settings;
};

// Reads the settings from INIT.SRV or the key = value file, as above, and
// picks the layout from the source and KOVFEED_RECORD.
SettingsResult ReadFeedSettings();

// The two readers on their own; |settings| is filled on kOk.
SettingsRead ReadInitSrv(std::string_view path, FeedSettings* settings);
SettingsRead ReadHostConf(std::string_view path, FeedSettings* settings);

// The message file of message |number| in the message directory
// (common/station_names.h), its names in lower case where the host names its
// files so. Message 1234567 is MAIL7\M_234567.MES.
std::string MessageFilePath(const FeedSettings& settings, int32_t number);

#endif  // FEED_HOST_SETTINGS_H_

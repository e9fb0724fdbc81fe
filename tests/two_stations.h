// Two stations and the hosts between them: what one server mails to KOVRAN
// at the other BBS is handed over to the server there, one run per message,
// as a host BBS would deliver it, through a channel that may damage the code
// lines on the way and records every damage it does.
//
//   TwoStations road;                       // stations STNA and STNB
//   road.a.WriteFile("download/foo.zip", data);
//   road.a.WriteMessage("req.txt", {"SP KOVRAN < SYSOP", "FOO.ZIP",
//                                   "KOVRAN TO SP KOVRAN @ STNB"});
//   road.a.Run({"req.txt"});
//   Channel noisy(seed, 0.05, 0.05);
//   road.Deliver(road.a, road.b, &noisy);   // the parts reach STNB
#ifndef TESTS_TWO_STATIONS_H_
#define TESTS_TWO_STATIONS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/station.h"

// One change the channel made to a message.
struct Damage {
  enum Kind { kDrop, kReplace, kInsert, kDelete };
  int message = 0;  // counted from 0 over every message the channel passed
  int line = 0;     // index of the code line in its message, from 0
  Kind kind = kDrop;
  int pos = 0;
  unsigned char byte = 0;  // the byte replaced or inserted
};

class Channel {
 public:
  // Drops each code line with probability |drop| and damages each other one
  // once with probability |damage|. Only messages whose title names a code
  // part are touched unless |correctionsToo|.
  Channel(uint32_t seed, double drop, double damage, bool correctionsToo = false)
      : rng_(seed), drop_(drop), damage_(damage), correctionsToo_(correctionsToo) {}

  // Passes the body of one message; returns it as it arrives.
  std::vector<std::string> Pass(const std::string& title,
                                const std::vector<std::string>& body);

  std::vector<Damage> record;
  int messages = 0;
  // Every message as it arrived: its title and its body.
  std::vector<std::pair<std::string, std::vector<std::string>>> passed;

 private:
  std::mt19937 rng_;
  double drop_;
  double damage_;
  bool correctionsToo_;
};

// A code line as the channel sees it: 69 characters that are not a header,
// stop or block line.
bool IsCodeLine(const std::string& line);

// The lines of the message file that hands |m| over to kovran, as the host
// delivers a message from the station |sender|.
std::vector<std::string> Delivered(const MailMessage& m, const std::string& sender);

// |m| without its code lines |drop| (counted from 0 over the message).
MailMessage WithoutCodeLines(MailMessage m, const std::set<int>& drop);

class TwoStations {
 public:
  TwoStations();

  // Takes the messages out of |from|'s MAIL.IN, as its host imports the file
  // (the file is removed), and hands each one addressed to KOVRAN @ |to| over
  // to |to|'s kovran, one run each, through |channel| (none: undamaged).
  // Every run must end with status 0. Returns the messages that stayed:
  // those without an "@" part (sysop reports) and those for anyone else.
  std::vector<MailMessage> Deliver(const Station& from, const Station& to,
                                   Channel* channel = nullptr);

  // The call of a station: "STNA" or "STNB".
  const std::string& CallOf(const Station& s) const { return &s == &a ? callA : callB; }

  const std::string callA = "STNA";
  const std::string callB = "STNB";
  Station a;
  Station b;
  std::vector<RunResult> runs;  // every run Deliver made, in order
};

// STNB's converted directory moved to a new directory on another file system
// (the tmpfs at /dev/shm), when the machine has one: its path, or "" (the
// configuration then stays). The caller removes the directory.
std::string ConvertedOnOtherFileSystem(TwoStations& road);

// The whole file at |path| (any path), or nullopt.
std::optional<std::string> ReadPath(const std::string& path);

// A file sent from STNA to STNB by STNA's sysop with the code lines lost[i]
// of part i dropped on the way (counted in the part, from 0), and STNB's
// error report answered by STNA: STNB's working directory with the pending
// metafile, and the correction files. Both mail files are empty afterwards.
struct PendingFile {
  std::map<std::string, std::string> work;
  std::vector<MailMessage> answer;
};
PendingFile SendWithLinesLost(TwoStations& road, const std::string& data,
                              const std::vector<std::set<int>>& lost);

// STNB as it was when the correction files came: its working directory
// that of |pending|, its mail files and its converted directory |converted|
// (a path) empty, and the first correction file as msg.txt.
void ReceiveCorrection(TwoStations& road, const PendingFile& pending,
                       const std::string& converted);

#endif  // TESTS_TWO_STATIONS_H_

// A host BBS's message base in a test station, as kovfeed reads it: the
// settings (INIT.SRV, or the key = value file of a 64-bit host), DIRMES.SYS
// with one record per message, and the message files. Written here on its
// own, apart from the scanner's decoder, so that a test cannot agree with a
// bug in it.
//
//   Station st;
//   MessageBase base(st);                          // 194-byte records, INIT.SRV
//   base.Add({.type = 'B', .number = 5, .title = "FOO.P01"}, PartBody(part));
//   base.Write();
//   RunResult r = st.Run({"feed.out"}, base.Env(), KOVFEED_BIN);
//
// With 194-byte records the station holds INIT.SRV (call TEST1, DIRMES.SYS in
// host/, message files in host/mail/MAILd/M_nnnnnn.MES). With 222-byte
// records it holds host.conf (callsign TEST1, data host/data, messages
// host/mail, without trailing separators) and Env() names it in
// KOVFEED_HOSTCONF; the files are host/data/dirmes.sys and
// host/mail/maild/m_nnnnnn.mes, and the first record holds the number of the
// last message.
#ifndef TESTS_MESSAGE_BASE_H_
#define TESTS_MESSAGE_BASE_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/station.h"

// One message of the host: the fields of its DIRMES.SYS record. Text fields
// longer than their room in the record are cut to it, so a field that fills
// its room has no NUL.
struct HostMessage {
  char type = 'B';
  char status = 'N';
  int64_t number = 0;  // written with 4 or 8 bytes as the layout has it
  std::string to = "ALL";
  std::string from = "DL1ABC";
  std::string via = "DB0ABC.#BAY.DEU.EU";
  std::string title;
};

// The record layouts by their size.
inline constexpr int kRecord194 = 194;
inline constexpr int kRecord222 = 222;

// The bytes of one record in the layout of |recordSize| (194 or 222); every
// byte that the scanner does not use is filled with |filler|, so that a test
// sees whether the scanner left it alone.
std::string EncodeHostRecord(const HostMessage& m, int recordSize, char filler = '\x5a');

// The text of a message file (CR LF line ends) from lines.
std::string MessageText(const std::vector<std::string>& lines);

class MessageBase {
 public:
  MessageBase(const Station& st, int recordSize = kRecord194);

  int recordSize() const { return recordSize_; }
  // A record without a message file.
  void Add(const HostMessage& m);
  // A record and its message file with exactly |fileBytes|.
  void Add(const HostMessage& m, std::string_view fileBytes);
  // Bytes written after the last record (a trailing part-record).
  void SetTrailing(std::string_view bytes) { trailing_ = bytes; }

  // Writes the settings, DIRMES.SYS and the message files added so far.
  void Write() const;
  // The bytes of DIRMES.SYS as Write() writes them.
  std::string DirmesBytes() const;

  // Station-relative names of the host's files.
  std::string DirmesName() const;
  std::string MessageFileName(int64_t number) const;
  // The environment for a run of kovfeed on this base.
  std::map<std::string, std::string> Env() const;

  const std::vector<HostMessage>& messages() const { return messages_; }

 private:
  const Station& st_;
  int recordSize_;
  std::vector<HostMessage> messages_;
  std::map<std::string, std::string> files_;  // station-relative name -> bytes
  std::string trailing_;
};

#endif  // TESTS_MESSAGE_BASE_H_

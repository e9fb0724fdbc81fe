// DIRMES.SYS, the host BBS's message directory: a file of fixed records, one
// per message, that belongs to the host. The scanner reads a few fields of
// each record and, to kill a message, rewrites its status byte and nothing
// else.
//
// Two layouts, all numbers little-endian:
//
//   194 bytes (the default)            222 bytes (hosts built with 8-byte numbers)
//   offset width field                 offset width field
//     0     1   type                     0     1   type
//     1     1   status                   1     1   status
//     2     4   number (signed)          2     8   number (signed)
//    21    41   via                     10    8   size      (host's own)
//    62     7   from                    18    8   date      (host's own)
//    69    20   to                      26    7   forwarding BBS (host's own)
//    89   105   title                   33   41   via
//                                       74    7   from
//                                       81    7   to
//                                       88   13   bulletin id (host's own)
//                                      101   61   title
//                                      162   60   the host's own
//
// Text fields are NUL-terminated within their width; one that fills its width
// ends there. A record is a message when its type is "A", "B", "P" or "T";
// any other type (0 marks an unused record, and the first record of the
// 222-byte layout, which holds the number of the last message) is passed
// over, and so is a 222-byte record whose number does not fit in 32 bits.
#ifndef FEED_DIRMES_RECORD_H_
#define FEED_DIRMES_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

enum class DirmesLayout : uint8_t { k194, k222 };

inline constexpr size_t kDirmesRecordSize = 194;
inline constexpr size_t kDirmesRecordSize64 = 222;
inline constexpr size_t kMaxDirmesRecordSize = kDirmesRecordSize64;
// The only byte the scanner ever writes, in either layout.
inline constexpr size_t kDirmesStatusOffset = 1;
inline constexpr char kStatusKilled = 'K';

size_t DirmesRecordSize(DirmesLayout layout);

// The fields that tell whether a record is a message, and which: all that
// the scanner needs of the records it passes over.
struct DirmesHead {
  char type = 0;
  char status = 0;
  int32_t number = 0;
};

// The fields of one message record the scanner uses.
struct DirmesRecord {
  char type = 0;
  char status = 0;
  int32_t number = 0;
  std::string via;  // the whole field up to its NUL
  std::string from;
  std::string to;
  std::string title;
};

// Decodes the DirmesRecordSize(|layout|) bytes at |bytes|; nullopt when the
// record is no message (see the top of this file).
std::optional<DirmesRecord> DecodeDirmesRecord(const uint8_t* bytes, DirmesLayout layout);
// The same for the head of the record only, with the same nullopt.
std::optional<DirmesHead> DecodeDirmesHead(const uint8_t* bytes, DirmesLayout layout);

#endif  // FEED_DIRMES_RECORD_H_

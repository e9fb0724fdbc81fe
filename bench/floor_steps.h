// The steps the floor programs of kovbench share. A floor program does the
// file work of one kovran run (the same opens, lock steps, reads, writes and
// deletes, in the same order) by the system's own calls and nothing else:
// no parsing, no coding, no lookup of a name it already knows. The time of
// a floor run is what the kernel and a process start cost that run; kovbench
// alternates it pair by pair with the kovran run it bounds.
//
// Every floor program runs in a station that kovbench built, whose layout
// it knows: KOVRAN.CFG, the message msg.txt, and mail/, work/, converted/
// and download/ beside them.
#ifndef BENCH_FLOOR_STEPS_H_
#define BENCH_FLOOR_STEPS_H_

#include <cstddef>
#include <string>

inline constexpr const char* kFloorMessage = "msg.txt";
inline constexpr const char* kFloorMailDir = "mail/";
inline constexpr const char* kFloorImport = "mail/MAIL.IN";
inline constexpr const char* kFloorLock = "mail/MAIL.LCK";
// kovran reads its files in blocks of this size.
inline constexpr size_t kFloorReadBlock = 16384;

// The station's locks as a run takes them first: the station directory
// locked, KOVRAN.CFG opened, locked and read, then the look for a lock a
// killed run left beside the mail file. False when one fails. The two
// descriptors stay open until the end, as kovran's do.
struct StationLocks {
  int station = -1;
  int config = -1;
};
bool TakeStationLocks(StationLocks* locks);
void ReleaseStationLocks(StationLocks* locks);

// Reads the open file |fd| in blocks of kFloorReadBlock into |buf| until a
// short read; the bytes read, or -1.
long ReadBlocks(int fd, char* buf);

// Reads the message file whole and closes it; false on a failure.
bool ReadMessage();

// The run's log line where kovran sends it: the socket KOVRAN_LOG_SOCKET
// names, else /dev/log; nothing with KOVRAN_LOG=off. Never fails a run.
void SendLogLine();

// |bytes| bytes of console text in one write to standard output.
bool WriteConsole(size_t bytes);

// |bytes| from |data| with every short write continued; false on an error.
bool WriteAll(int fd, const char* data, size_t bytes);

// A count from the command line, or -1 when |text| is none.
long CountArg(const char* text);

#endif  // BENCH_FLOOR_STEPS_H_

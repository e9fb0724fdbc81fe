// kovbench_decode_floor: the file work of kovran's completing decode,
// without the decoding, in a station of kovbench whose work/ holds all
// parts of a file but the last, which is the message.
//
//   kovbench_decode_floor STEM PARTS OUTPUT OUTPUT_BYTES CONSOLE_BYTES
//
// As kovran does it: the station's locks, the message read and moved into
// work/ as the last part STEM.Pnn; then through a handle of work/ each part
// STEM.P01 ... opened, read and closed in turn, the metafile (the stem in
// lower case, .7mf) made at the first and written in blocks of 16,368 bytes
// (264 code lines' worth) as the parts' bytes come in, OUTPUT_BYTES in all,
// copied from the parts, not decoded; the metafile closed, every part
// deleted, the file moved to converted/OUTPUT. Then the log line and
// CONSOLE_BYTES of console text. Status 0, or 1 when a step fails.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/floor_steps.h"

namespace {

constexpr size_t kWriteBlock = 16368;

std::string PartName(const std::string& stem, long part) {
  char ext[8];
  std::snprintf(ext, sizeof ext, ".P%02lX", part);
  return stem + ext;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s STEM PARTS OUTPUT OUTPUT_BYTES CONSOLE_BYTES\n",
                 argv[0]);
    return 1;
  }
  const std::string stem = argv[1], output = argv[3];
  const long parts = CountArg(argv[2]), outputBytes = CountArg(argv[4]),
             consoleBytes = CountArg(argv[5]);
  if (parts < 2 || parts > 255 || outputBytes < parts || consoleBytes < 0) return 1;
  std::string meta = stem + ".7mf";
  for (char& c : meta) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const long partBytes = (outputBytes + parts - 1) / parts;

  StationLocks locks;
  if (!TakeStationLocks(&locks) || !ReadMessage()) return 1;
  const int work = ::open("work/", O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (work < 0 ||
      ::renameat(AT_FDCWD, kFloorMessage, work, PartName(stem, parts).c_str()) != 0)
    return 1;

  std::vector<char> out(kWriteBlock + static_cast<size_t>(partBytes));
  size_t held = 0;
  long written = 0;
  int file = -1;
  char buf[kFloorReadBlock];
  for (long part = 1; part <= parts; ++part) {
    const int fd =
        ::openat(work, PartName(stem, part).c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
    if (fd < 0) return 1;
    if (part == 1) ::unlinkat(work, meta.c_str(), 0);  // an old metafile goes
    const long n = ReadBlocks(fd, buf);
    if (n < 0) return 1;
    if (part == 1) {
      file = ::openat(work, meta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (file < 0) return 1;
    }
    ::close(fd);
    const size_t take = static_cast<size_t>(std::min(partBytes, outputBytes - written));
    std::copy(buf, buf + std::min(take, static_cast<size_t>(n)),
              out.begin() + static_cast<long>(held));
    held += take;
    written += static_cast<long>(take);
    if (held >= kWriteBlock) {
      if (!WriteAll(file, out.data(), kWriteBlock)) return 1;
      std::copy(out.begin() + kWriteBlock, out.begin() + static_cast<long>(held),
                out.begin());
      held -= kWriteBlock;
    }
  }
  if (!WriteAll(file, out.data(), held) || ::close(file) != 0) return 1;
  for (long part = 1; part <= parts; ++part)
    if (::unlinkat(work, PartName(stem, part).c_str(), 0) != 0) return 1;
  const int converted = ::open("converted/", O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (converted < 0) return 1;
  ::unlinkat(work, output.c_str(), 0);  // a file of the name in work/ goes
  if (::renameat2(work, meta.c_str(), converted, output.c_str(), RENAME_NOREPLACE) != 0)
    return 1;
  ::close(converted);
  ::close(work);
  ReleaseStationLocks(&locks);
  SendLogLine();
  return WriteConsole(static_cast<size_t>(consoleBytes)) ? 0 : 1;
}

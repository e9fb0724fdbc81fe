#include "codec/crc.h"

const bool kCrcByClmul = CrcHasClmul();

uint16_t CrcOfBytes(uint16_t crc, const char* data, size_t n) {
  // Below 32 bytes the set-up of the vector form costs more than it saves.
  if (n >= 32 && kCrcByClmul) return CrcStepsClmul(crc, data, n);
  return CrcStepsByTables(crc, data, n);
}

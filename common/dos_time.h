// The packed DOS time stamp: date word (day, month, years since 1980) in the
// high 16 bits, time word (seconds / 2, minutes, hours) in the low 16 bits,
// in local time.
#ifndef COMMON_DOS_TIME_H_
#define COMMON_DOS_TIME_H_

#include <cstdint>
#include <ctime>

uint32_t PackDosTime(time_t t);
time_t UnpackDosTime(uint32_t stamp);

#endif  // COMMON_DOS_TIME_H_

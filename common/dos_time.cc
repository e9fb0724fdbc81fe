/*
 * Converts between time_t and the packed DOS stamp through the C library's local time, so both
 * directions depend on the process's time zone.
 */
#include "common/dos_time.h"

uint32_t PackDosTime(time_t t) {
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return 0;
  // DOS dates run from 1980 to 2107; clamp rather than wrap outside.
  int year = tm.tm_year + 1900 - 1980;
  if (year < 0) return (1u << 21) | (1u << 16);  // 1 January 1980, 00:00:00
  // Only the year is clamped; month, day and time stay.
  if (year > 127) year = 127;
  // 15 June 1994 gives 14 << 9 | 6 << 5 | 15 = 0x1CCF.
  uint32_t date = uint32_t(year) << 9 | uint32_t(tm.tm_mon + 1) << 5 | uint32_t(tm.tm_mday);
  uint32_t time = uint32_t(tm.tm_hour) << 11 | uint32_t(tm.tm_min) << 5 |
                  uint32_t(tm.tm_sec / 2);
  return date << 16 | time;
}

time_t UnpackDosTime(uint32_t stamp) {
  uint32_t date = stamp >> 16, time = stamp & 0xFFFF;
  struct tm tm = {};
  tm.tm_year = int(date >> 9) + 80;
  tm.tm_mon = int((date >> 5) & 15) - 1;
  tm.tm_mday = int(date & 31);
  tm.tm_hour = int(time >> 11);
  tm.tm_min = int((time >> 5) & 63);
  tm.tm_sec = int(time & 31) * 2;
  // Lets mktime work out whether summer time applies, as the stamp does not record it.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

/*
 * Checks the conversion between time_t and the packed DOS stamp in both directions. Expected
 * stamps are built from calendar fields by shifts, and the times come from mktime, so the tests
 * hold in the local time zone of the machine. Cases with even seconds must survive the round trip
 * unchanged; odd seconds and years outside 1980 to 2107 are tested apart.
 */
#include "common/dos_time.h"

#include <gtest/gtest.h>

namespace {

time_t LocalTime(int year, int month, int day, int hour, int min, int sec) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  // A negative value lets mktime find out whether summer time applies on that date.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

TEST(DosTime, PackedFields) {
  const struct {
    int y, mo, d, h, mi, s;
    uint32_t stamp;
  } cases[] = {
      {1980, 1, 1, 0, 0, 0, 0x00210000},
      {1994, 6, 15, 13, 45, 30, (14u << 25 | 6u << 21 | 15u << 16) | (13u << 11 | 45u << 5 | 15u)},
      {2026, 12, 31, 23, 59, 58, (46u << 25 | 12u << 21 | 31u << 16) | (23u << 11 | 59u << 5 | 29u)},
      // Past 2^31 seconds since 1970 (19 January 2038): a 32-bit time_t
      // cannot hold them.
      {2038, 1, 19, 3, 14, 8, (58u << 25 | 1u << 21 | 19u << 16) | (3u << 11 | 14u << 5 | 4u)},
      {2040, 2, 29, 12, 0, 0, (60u << 25 | 2u << 21 | 29u << 16) | (12u << 11)},
      {2107, 12, 31, 23, 59, 58, (127u << 25 | 12u << 21 | 31u << 16) | (23u << 11 | 59u << 5 | 29u)},
  };
  for (const auto& c : cases) {
    time_t t = LocalTime(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(PackDosTime(t), c.stamp) << c.y << "-" << c.mo << "-" << c.d;
    EXPECT_EQ(UnpackDosTime(c.stamp), t) << std::hex << c.stamp;
  }
}

TEST(DosTime, OddSecondsRoundDownAndEarlyDatesClamp) {
  time_t t = LocalTime(2001, 2, 3, 4, 5, 7);
  // Second 7 is stored as 7 / 2 = 3 and comes back as 6, one second early.
  EXPECT_EQ(UnpackDosTime(PackDosTime(t)), t - 1);
  EXPECT_EQ(PackDosTime(LocalTime(1975, 5, 5, 5, 5, 5)), 0x00210000u);
  // After 2107 the year stays at the last one DOS can hold.
  EXPECT_EQ(PackDosTime(LocalTime(2150, 3, 4, 0, 0, 0)), 127u << 25 | 3u << 21 | 4u << 16);
}

}  // namespace

// The position tables against their definitions: the CRC of one character
// followed by zeros, and the inverse of a character's effect on the back CRC.
// Whole lines against the plain CRC: tables_test.cc.
#include "codec/crc_tables.h"

#include <gtest/gtest.h>

#include "codec/crc_step.h"

namespace {

// A character at position p is followed by p characters in the back CRC:
// its effect is the CRC of the byte and p zero bytes. The tag characters
// 64..66 are not part of the forward CRC.
TEST(CrcTablesTest, EffectOfOneCharacter) {
  for (int b = 0; b < 256; ++b) {
    uint16_t crc = CrcStep(0, static_cast<uint8_t>(b));
    for (int p = 0; p < kCrcPositions; ++p) {
      ASSERT_EQ(BackEffect(p, static_cast<uint8_t>(b)), crc) << p << " " << b;
      crc = CrcStep(crc, 0);
    }
    for (int p = 64; p < kCrcPositions; ++p)
      ASSERT_EQ(PositionCrc[p][b] & 0xFFFF, 0u) << p;
  }
}

// UndoPosition gives back the byte of every effect, and a value of 256 or
// more for each of the other 65,280 16-bit words.
TEST(CrcTablesTest, UndoPositionInvertsTheBackEffect) {
  for (int p = 0; p < kCrcPositions; ++p) {
    for (int b = 0; b < 256; ++b)
      ASSERT_EQ(UndoPosition(p, BackEffect(p, static_cast<uint8_t>(b))), b)
          << p << " " << b;
    int bytes = 0;
    for (uint32_t w = 0; w <= 0xFFFF; ++w) {
      uint16_t undone = UndoPosition(p, static_cast<uint16_t>(w));
      if (undone < 256) {
        ++bytes;
        ASSERT_EQ(BackEffect(p, static_cast<uint8_t>(undone)), w) << p;
      }
    }
    EXPECT_EQ(bytes, 256) << p;
  }
}

}  // namespace

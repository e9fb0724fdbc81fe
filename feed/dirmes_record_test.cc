/*
 * Checks the record decoder on records built in memory, byte by byte, for both layouts. Each test
 * starts from a record of one filler byte, puts field bytes at literal offsets and decodes the
 * result. The offsets are written out here and not taken from the decoder's tables, so a wrong
 * table entry makes a test fail.
 */
#include "feed/dirmes_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A record of |size| bytes of |filler|.
std::string Record(size_t size, char filler = '\x7f') {
  // The default filler is not NUL, so a field read from the wrong place or past its terminator
  // picks up visible stray bytes.
  return std::string(size, filler);
}

// Replaces as many bytes as it puts in, so the record keeps its size as long as the bytes fit
// inside it.
void Put(std::string& record, size_t offset, std::string_view bytes) {
  record.replace(offset, bytes.size(), bytes);
}

const uint8_t* Bytes(const std::string& record) {
  return reinterpret_cast<const uint8_t*>(record.data());
}

TEST(DirmesRecord, FieldsOfBothLayouts) {
  std::string r194 = Record(kDirmesRecordSize);
  Put(r194, 0, "PF");
  // Low byte first: 87 D6 12 00 is 0x0012D687. The explicit length keeps the NUL bytes in the
  // string.
  Put(r194, 2, std::string("\x87\xd6\x12\x00", 4));  // 1234567
  Put(r194, 21, std::string("DB0ABC.#BAY\0", 12));
  Put(r194, 62, std::string("DL1ABC\0", 7));
  Put(r194, 69, std::string("SYSOP\0", 6));
  Put(r194, 89, std::string("FOO.P01\0", 8));
  std::optional<DirmesRecord> a = DecodeDirmesRecord(Bytes(r194), DirmesLayout::k194);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->type, 'P');
  EXPECT_EQ(a->status, 'F');
  EXPECT_EQ(a->number, 1234567);
  EXPECT_EQ(a->via, "DB0ABC.#BAY");
  EXPECT_EQ(a->from, "DL1ABC");
  EXPECT_EQ(a->to, "SYSOP");
  EXPECT_EQ(a->title, "FOO.P01");

  std::string r222 = Record(kDirmesRecordSize64);
  Put(r222, 0, "BN");
  // The same number in 8 bytes; the upper four must be zero, or the filler there would push it out
  // of 32 bits and the record would be refused.
  Put(r222, 2, std::string("\x87\xd6\x12\x00\x00\x00\x00\x00", 8));
  Put(r222, 33, std::string("DB0XYZ\0", 7));
  Put(r222, 74, std::string("DL2XYZ\0", 7));
  Put(r222, 81, std::string("ALL\0", 4));
  Put(r222, 101, std::string("BAR.7PL\0", 8));
  std::optional<DirmesRecord> b = DecodeDirmesRecord(Bytes(r222), DirmesLayout::k222);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->type, 'B');
  EXPECT_EQ(b->number, 1234567);
  EXPECT_EQ(b->via, "DB0XYZ");
  EXPECT_EQ(b->from, "DL2XYZ");
  EXPECT_EQ(b->to, "ALL");
  EXPECT_EQ(b->title, "BAR.7PL");
}

// A text field without NUL ends at its room; the next field is not read into it.
TEST(DirmesRecord, UnterminatedFieldsEndAtTheirRoom) {
  std::string r = Record(kDirmesRecordSize, 'X');
  // "X" is no message type, so without this the record would be passed over.
  r[0] = 'B';
  std::optional<DirmesRecord> d = DecodeDirmesRecord(Bytes(r), DirmesLayout::k194);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->via.size(), 41u);
  EXPECT_EQ(d->from.size(), 7u);
  EXPECT_EQ(d->to.size(), 20u);
  EXPECT_EQ(d->title.size(), 105u);
  std::string r64 = Record(kDirmesRecordSize64, 'X');
  r64[0] = 'B';
  // Eight "X" bytes would make a number too large for 32 bits. The 4-byte number of the other
  // layout always fits and can stay.
  Put(r64, 2, std::string(8, '\0'));
  d = DecodeDirmesRecord(Bytes(r64), DirmesLayout::k222);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->to.size(), 7u);
  EXPECT_EQ(d->title.size(), 61u);
}

// Tries the types and both edges of the 32-bit range. In 8 bytes, 2147483647 and -2147483648 are
// accepted, while 2147483648 and -2147483649, one step further out, make the record no message.
TEST(DirmesRecord, TypesAndNumbers) {
  const struct {
    DirmesLayout layout;
    char type;
    std::string number;  // little-endian bytes
    bool message;
    int32_t value;
  } cases[] = {
      {DirmesLayout::k194, 'A', std::string("\xff\xff\xff\xff", 4), true, -1},
      {DirmesLayout::k194, 'T', std::string("\xff\xff\xff\x7f", 4), true, INT32_MAX},
      {DirmesLayout::k194, 'B', std::string("\x00\x00\x00\x80", 4), true, INT32_MIN},
      {DirmesLayout::k194, '\0', std::string("\x05\x00\x00\x00", 4), false, 0},
      {DirmesLayout::k194, 'p', std::string("\x05\x00\x00\x00", 4), false, 0},
      {DirmesLayout::k194, 'K', std::string("\x05\x00\x00\x00", 4), false, 0},
      {DirmesLayout::k222, 'P', std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8), true,
       -1},
      {DirmesLayout::k222, 'P', std::string("\xff\xff\xff\x7f\x00\x00\x00\x00", 8), true,
       INT32_MAX},
      {DirmesLayout::k222, 'P', std::string("\x00\x00\x00\x80\x00\x00\x00\x00", 8), false,
       0},
      {DirmesLayout::k222, 'P', std::string("\x00\x00\x00\x80\xff\xff\xff\xff", 8), true,
       INT32_MIN},
      {DirmesLayout::k222, 'P', std::string("\xff\xff\xff\x7f\xff\xff\xff\xff", 8), false,
       0},
      {DirmesLayout::k222, '\0', std::string("\x05\x00\x00\x00\x00\x00\x00\x00", 8),
       false, 0},
  };
  for (const auto& c : cases) {
    std::string r = Record(DirmesRecordSize(c.layout), '\0');
    r[0] = c.type;
    Put(r, 2, c.number);
    std::optional<DirmesRecord> d = DecodeDirmesRecord(Bytes(r), c.layout);
    EXPECT_EQ(d.has_value(), c.message)
        << c.type << " " << ::testing::PrintToString(c.number);
    // The value counts only for a message; the 0 in the other rows is never compared. Testing d
    // first avoids reading an empty optional when the check above has failed.
    if (d && c.message) {
      EXPECT_EQ(d->number, c.value) << ::testing::PrintToString(c.number);
    }
  }
}

}  // namespace

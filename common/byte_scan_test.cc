// The scans against plain loops over the bytes, for every length up to a few
// vector blocks, every position of the byte looked for and unaligned starts.
// In a build with KOV_PORTABLE the same tests hold the portable forms.
#include "common/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

size_t PlainLineEnd(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') return i;
  }
  return s.size();
}

std::string PlainCrLf(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool PlainHasControl(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F) return true;
  }
  return false;
}

// |n| random letters.
std::string Letters(size_t n, std::mt19937& rng) {
  std::string s(n, 'a');
  for (char& c : s) c = static_cast<char>('a' + rng() % 26);
  return s;
}

TEST(ByteScan, FindLineEndAtEveryPosition) {
  std::mt19937 rng(1);
  std::vector<char> buffer(200);
  for (size_t shift = 0; shift < 16; ++shift) {
    for (size_t n = 0; n <= 80; ++n) {
      const std::string text = Letters(n, rng);
      for (size_t at = 0; at <= n; ++at) {
        for (char end : {'\r', '\n'}) {
          std::string s = text;
          if (at < n) s[at] = end;
          // A second line end later must not matter.
          if (at + 5 < n) s[at + 5] = end == '\r' ? '\n' : '\r';
          std::copy(s.begin(), s.end(), buffer.begin() + shift);
          // The byte right after the run is a line end, which is not its own.
          buffer[shift + n] = '\n';
          EXPECT_EQ(FindLineEnd(buffer.data() + shift, n), PlainLineEnd(s))
              << "shift " << shift << " n " << n << " at " << at;
        }
      }
    }
  }
}

TEST(ByteScan, CopyWithCrLfStaysInsideTheCopy) {
  std::mt19937 rng(2);
  for (int round = 0; round < 20000; ++round) {
    std::string s = Letters(rng() % 100, rng);
    const int feeds = round % 4 == 0 ? 0 : static_cast<int>(rng() % 20);
    for (int i = 0; i < feeds && !s.empty(); ++i) s[rng() % s.size()] = '\n';
    const std::string expected = PlainCrLf(s);
    // The copy's room exactly, then bytes that must stay as they are.
    std::vector<char> out(expected.size() + 32, '#');
    char* end = CopyWithCrLf(out.data(), s.data(), s.size());
    ASSERT_EQ(std::string(out.data(), end), expected) << s;
    ASSERT_EQ(std::string(end, out.data() + out.size()), std::string(32, '#')) << s;
  }
}

TEST(ByteScan, HasControlBytesForEveryByteAtEveryPosition) {
  std::mt19937 rng(3);
  for (size_t n = 1; n <= 140; n += (n < 20 ? 1 : 7)) {
    const std::string text = Letters(n, rng);
    EXPECT_FALSE(HasControlBytes(text)) << n;
    for (int b = 0; b < 256; ++b) {
      std::string s = text;
      s[(b * 31u) % n] = static_cast<char>(b);
      ASSERT_EQ(HasControlBytes(s), PlainHasControl(s)) << n << " byte " << b;
      ASSERT_EQ(IsControlByte(static_cast<char>(b)), PlainHasControl(std::string(1, char(b))));
    }
  }
}

}  // namespace

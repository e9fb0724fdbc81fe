// Line repair: the fast search against the reference search, and both
// against the lines the encoder wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "codec/code_format.h"
#include "codec/crc.h"
#include "codec/line_io.h"
#include "codec/tables.h"

namespace {

// A line as ReadTextLine returns it: 69 characters and a line feed.
std::string WithLineEnd(const char* built) {
  return std::string(built, kLineChars) + "\n";
}

std::string CodeLine(std::mt19937& rng) {
  uint8_t bytes[62];
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  char line[kLineBufSize];
  BuildCodeLine(bytes, static_cast<int>(rng() % 80), line);
  return WithLineEnd(line);
}

std::string HeaderLine(std::mt19937& rng) {
  char line[kLineBufSize];
  int parts = 1 + static_cast<int>(rng() % 255);
  int part = 1 + static_cast<int>(rng() % parts);
  int32_t size = static_cast<int32_t>(rng() % (parts * 4960)) + 1;
  BuildHeaderLine(line, part, parts, "FILE" + std::to_string(rng() % 1000) + ".ZIP", size,
                  HeaderField40(part, parts, size), 80);
  return WithLineEnd(line);
}

std::string StopLine(std::mt19937& rng) {
  char line[kLineBufSize];
  int parts = 1 + static_cast<int>(rng() % 255);
  BuildStopLine(line, "NAME.P" + std::to_string(rng() % 100), parts, rng());
  return WithLineEnd(line);
}

char Symbol(std::mt19937& rng) { return static_cast<char>(SymbolTable[rng() % 216]); }

std::string Replaced(std::string line, size_t pos, char c) {
  return line.replace(pos, 1, 1, c);
}
std::string Dropped(std::string line, size_t pos) { return line.erase(pos, 1); }
std::string Added(std::string line, size_t pos, char c) { return line.insert(pos, 1, c); }

struct Outcome {
  int result;
  std::string buffer;  // the whole line buffer afterwards
};

Outcome RunRepair(int (*rebuild)(char*, int, RebuildMode), const std::string& line,
                  RebuildMode mode) {
  std::string buffer(kLineBufSize, '\x55');
  std::memcpy(buffer.data(), line.data(), std::min(line.size(), buffer.size()));
  int result = rebuild(buffer.data(), static_cast<int>(line.size()), mode);
  return {result, buffer};
}

std::string Printable(const std::string& line) {
  std::string out;
  char buf[8];
  for (unsigned char c : line) {
    std::snprintf(buf, sizeof buf, c >= 0x21 && c < 0x7F ? "%c" : "\\x%02X", c);
    out += buf;
  }
  return out;
}

// Fast and reference search agree on result and line; returns the outcome.
Outcome Compare(const std::string& line, RebuildMode mode) {
  Outcome fast = RunRepair(RebuildLine, line, mode);
  Outcome ref = RunRepair(RebuildLineReference, line, mode);
  EXPECT_EQ(fast.result, ref.result)
      << Printable(line) << " mode " << static_cast<int>(mode);
  EXPECT_EQ(fast.buffer, ref.buffer)
      << Printable(line) << " mode " << static_cast<int>(mode);
  return fast;
}

std::string Repaired(const Outcome& o) { return o.buffer.substr(0, kLineChars + 1); }

// Both checks of a repaired line, done the plain way.
bool PassesChecks(std::string line, RebuildMode mode) {
  uint16_t back = 0, forward = 0;
  for (int i = 66; i >= 0; --i) back = CrcStep(back, static_cast<uint8_t>(line[i]));
  if ((back & 0x7FFF) != ReadLineCheck(line.data())) return false;
  if (mode != RebuildMode::kCodeLine) {
    return MarkCheck(line.data(), kLineChars, MarkMode::kTest) == 1;
  }
  for (int i = 0; i < 64; ++i) forward = CrcStep(forward, static_cast<uint8_t>(line[i]));
  return (forward & 0x3FFF) == ReadLineTag(line.data()).crc;
}

class RebuildTest : public ::testing::Test {};

// Every single edit at every position of a code, a header and a stop line.
// Edits of characters 0..66 (and additions up to 67) are repaired to the
// original unless an earlier candidate also passes both checks; damage to
// the check characters never gives back the original.
TEST_F(RebuildTest, EveryEditAtEveryPosition) {
  std::mt19937 rng(1);
  struct Kind {
    std::string line;
    RebuildMode mode;
  };
  const Kind kinds[] = {{CodeLine(rng), RebuildMode::kCodeLine},
                        {HeaderLine(rng), RebuildMode::kHeaderLine},
                        {StopLine(rng), RebuildMode::kStopLine}};
  for (const Kind& k : kinds) {
    int repaired = 0, other = 0;
    for (size_t pos = 0; pos < kLineChars; ++pos) {
      char c = Symbol(rng);
      while (c == k.line[pos]) c = Symbol(rng);
      std::string damaged[] = {Replaced(k.line, pos, c), Dropped(k.line, pos),
                               Added(k.line, pos, c)};
      for (int edit = 0; edit < 3; ++edit) {
        Outcome o = Compare(damaged[edit], k.mode);
        size_t reach = edit == 2 ? 67 : 66;
        if (pos > reach) {
          EXPECT_TRUE(o.result == 0 || Repaired(o) != k.line) << pos << " edit " << edit;
        } else if (o.result == 1 && Repaired(o) == k.line) {
          ++repaired;
        } else {
          // An earlier candidate passed: it must really pass both checks.
          ASSERT_EQ(o.result, 1) << Printable(damaged[edit]);
          EXPECT_TRUE(PassesChecks(Repaired(o), k.mode)) << Printable(damaged[edit]);
          ++other;
        }
      }
    }
    EXPECT_GE(repaired, 190) << "of 202 edits, " << other << " gave another line";
  }
}

TEST_F(RebuildTest, RepairsTheLineTheEncoderWrote) {
  std::mt19937 rng(2);
  const std::string line = CodeLine(rng);
  struct Case {
    const char* what;
    std::string damaged;
  };
  const Case cases[] = {
      {"changed first", Replaced(line, 0, line[0] == '!' ? '"' : '!')},
      {"changed 40", Replaced(line, 40, line[40] == '!' ? '"' : '!')},
      {"changed tag", Replaced(line, 65, line[65] == '!' ? '"' : '!')},
      {"lost first", Dropped(line, 0)},
      {"lost 66", Dropped(line, 66)},
      {"added first", Added(line, 0, 'x')},
      {"added 67", Added(line, 67, 'x')},
      {"added NUL", Added(line, 12, '\0')},
      {"changed to 0xFF", Replaced(line, 30, '\xFF')},
  };
  for (const Case& c : cases) {
    for (auto rebuild : {RebuildLine, RebuildLineReference}) {
      Outcome o = RunRepair(rebuild, c.damaged, RebuildMode::kCodeLine);
      EXPECT_EQ(o.result, 1) << c.what;
      EXPECT_EQ(Repaired(o), line) << c.what;
      EXPECT_EQ(o.buffer[kLineChars + 1], '\0') << c.what;
    }
  }
}

TEST_F(RebuildTest, LinesNoSingleEditRepairsAreLeftAlone) {
  std::mt19937 rng(3);
  const std::string line = CodeLine(rng);
  std::string twice = Replaced(Replaced(line, 10, line[10] ^ 1), 50, line[50] ^ 1);
  for (auto rebuild : {RebuildLine, RebuildLineReference}) {
    Outcome o = RunRepair(rebuild, twice, RebuildMode::kCodeLine);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.buffer.substr(0, twice.size()), twice);
  }
}

TEST_F(RebuildTest, OtherLengthsAreNotTried) {
  std::mt19937 rng(4);
  const std::string line = CodeLine(rng);
  for (size_t len : {0, 1, 40, 67, 68, 72, 73, 90, 95}) {
    std::string cut = len <= line.size() ? line.substr(0, len)
                                         : line + std::string(len - line.size(), '!');
    for (auto rebuild : {RebuildLine, RebuildLineReference}) {
      Outcome o = RunRepair(rebuild, cut, RebuildMode::kCodeLine);
      EXPECT_EQ(o.result, 0) << len;
      EXPECT_EQ(o.buffer.substr(0, cut.size()), cut) << len;
    }
  }
}

// Header and stop lines try a blank in place of 0xFC: a blank can be
// repaired, a damaged 0xFC cannot.
TEST_F(RebuildTest, HeaderAndStopLinesTryABlankForTheLastSymbol) {
  std::mt19937 rng(5);
  std::string stop;
  for (uint32_t stamp = 1;; ++stamp) {
    char built[kLineBufSize];
    BuildStopLine(built, "FOO.P01", 2, stamp);
    if (static_cast<uint8_t>(built[66]) == 0xFC) {
      stop = WithLineEnd(built);
      break;
    }
  }
  Outcome o = Compare(Replaced(stop, 66, 'x'), RebuildMode::kStopLine);
  EXPECT_TRUE(o.result == 0 || Repaired(o) != stop);
  EXPECT_EQ(SymbolTable[215], 0xFC);  // restored

  o = Compare(Replaced(stop, 50, 'x'), RebuildMode::kStopLine);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(Repaired(o), stop);
  o = Compare(Dropped(stop, 45), RebuildMode::kStopLine);
  EXPECT_EQ(Repaired(o), stop);

  // As a code line the same blank is not among the symbols.
  o = Compare(Replaced(stop, 50, 'x'), RebuildMode::kCodeLine);
  EXPECT_TRUE(o.result == 0 || Repaired(o) != stop);

  std::string header = HeaderLine(rng);
  o = Compare(Replaced(header, 18, '#'), RebuildMode::kHeaderLine);
  EXPECT_EQ(Repaired(o), header);
  EXPECT_EQ(SymbolTable[215], 0xFC);
}

// Damaged lines that two candidates repair: the one the damage came from and
// one at a position further right, which the search meets first and so must
// return. A search in another order gives back the original instead.
TEST_F(RebuildTest, TheFirstCandidateInSearchOrderWins) {
  auto codeLine = [](uint32_t seed) {
    std::mt19937 rng(seed);
    uint8_t bytes[62];
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    char built[kLineBufSize];
    BuildCodeLine(bytes, 7, built);
    return WithLineEnd(built);
  };
  auto stopLine = [](uint32_t stamp) {
    char built[kLineBufSize];
    BuildStopLine(built, "FOO.P01", 2, stamp);
    return WithLineEnd(built);
  };
  struct Case {
    const char* what;
    RebuildMode mode;
    std::string line, damaged, first;  // |first|: an edit of |damaged|
  };
  auto c = [](const char* what, RebuildMode mode, const std::string& line,
              const std::string& damaged, auto firstEdit) {
    return Case{what, mode, line, damaged, firstEdit(damaged)};
  };
  const std::string code1 = codeLine(1), code38 = codeLine(38);
  const std::string stop1 = stopLine(1), stop19 = stopLine(19), stop103 = stopLine(103),
                    stop147 = stopLine(147);
  const RebuildMode kCode = RebuildMode::kCodeLine, kStop = RebuildMode::kStopLine;
  const Case cases[] = {
      c("code, 29 changed, 30 replaced", kCode, code1, Replaced(code1, 29, '\x82'),
        [](const std::string& d) { return Replaced(d, 30, '\xF6'); }),
      c("code, 33 lost, inserted at 34", kCode, code38, Dropped(code38, 33),
        [](const std::string& d) { return Added(d, 34, '\xF1'); }),
      c("stop, 9 changed, 13 replaced", kStop, stop1, Replaced(stop1, 9, '\x47'),
        [](const std::string& d) { return Replaced(d, 13, '\xEA'); }),
      c("stop, 25 lost, inserted at 33", kStop, stop19, Dropped(stop19, 25),
        [](const std::string& d) { return Added(d, 33, '\x81'); }),
      c("stop, 13 added, 26 deleted", kStop, stop103, Added(stop103, 13, '\x4A'),
        [](const std::string& d) { return Dropped(d, 26); }),
      c("stop, 38 added, 67 deleted", kStop, stop147, Added(stop147, 38, '\xF9'),
        [](const std::string& d) { return Dropped(d, 67); }),
  };
  for (const Case& k : cases) {
    // Both are candidates that pass both checks.
    ASSERT_NE(k.first, k.line) << k.what;
    ASSERT_TRUE(PassesChecks(k.line, k.mode)) << k.what;
    ASSERT_TRUE(PassesChecks(k.first, k.mode)) << k.what;
    for (auto rebuild : {RebuildLine, RebuildLineReference}) {
      Outcome o = RunRepair(rebuild, k.damaged, k.mode);
      EXPECT_EQ(o.result, 1) << k.what;
      EXPECT_EQ(Repaired(o), k.first) << k.what;
    }
  }
}

// A fixed set of random damaged lines; KOVRAN_REBUILD_LINES asks for more.
TEST_F(RebuildTest, FastSearchMatchesReferenceOnRandomLines) {
  int count = 2500;
  if (const char* env = std::getenv("KOVRAN_REBUILD_LINES")) count = std::atoi(env);
  std::mt19937 rng(6);
  for (int n = 0; n < count; ++n) {
    int type = static_cast<int>(rng() % 3);
    std::string line = type == 0   ? CodeLine(rng)
                       : type == 1 ? HeaderLine(rng)
                                   : StopLine(rng);
    RebuildMode mode = static_cast<RebuildMode>(rng() % 8 == 0 ? rng() % 3 : type);
    int edits = static_cast<int>(rng() % 10);
    // Mostly one edit; some intact lines, some damaged twice or more, and
    // some random bytes of the three tried lengths.
    edits = edits < 6 ? 1 : edits < 7 ? 0 : edits < 9 ? 2 : 3;
    if (rng() % 20 == 0) {
      line.assign(69 + rng() % 3, '\0');
      for (char& c : line)
        c = static_cast<char>(rng() % 4 == 0 ? 0xFD + rng() % 3 : rng());
      edits = 0;
    }
    for (int e = 0; e < edits; ++e) {
      size_t pos = rng() % (line.size() + 1);
      switch (rng() % 3) {
        case 0:
          if (pos < line.size()) line[pos] = Symbol(rng);
          break;
        case 1:
          if (pos < line.size()) line.erase(pos, 1);
          break;
        default:
          line.insert(pos, 1, Symbol(rng));
      }
    }
    Compare(line, mode);
    if (HasFailure()) {
      ADD_FAILURE() << "line " << n;
      return;
    }
  }
}

// The decoder hands over the CRCs it computed for the intact check, kept to
// 15 and 14 bits: the repair must answer as if it had computed them itself,
// whatever the damage and wherever the bits it does not use were cut.
TEST_F(RebuildTest, CodeLineRepairWithTheDecodersCrcsMatchesReference) {
  std::mt19937 rng(7);
  for (int n = 0; n < 3000; ++n) {
    std::string line = CodeLine(rng);
    int edits = 1 + static_cast<int>(rng() % 4 == 0);
    for (int e = 0; e < edits; ++e) {
      size_t pos = rng() % line.size();
      switch (rng() % 3) {
        case 0:
          line[pos] = Symbol(rng);
          break;
        case 1:
          line.erase(pos, 1);
          break;
        default:
          line.insert(pos, 1, Symbol(rng));
      }
    }
    Outcome ref = RunRepair(RebuildLineReference, line, RebuildMode::kCodeLine);
    for (uint32_t mask : {0xFFFFFFFFu, 0x7FFF3FFFu}) {
      std::string buffer(kLineBufSize, '\x55');
      std::memcpy(buffer.data(), line.data(), std::min(line.size(), buffer.size()));
      uint32_t crcs = CrcsOfLine(buffer.data()) & mask;
      int result = RebuildCodeLine(buffer.data(), static_cast<int>(line.size()), crcs);
      ASSERT_EQ(result, ref.result) << Printable(line) << " mask " << mask;
      ASSERT_EQ(buffer, ref.buffer) << Printable(line) << " mask " << mask;
    }
  }
}

}  // namespace

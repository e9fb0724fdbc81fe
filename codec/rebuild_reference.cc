// The straightforward line repair: every candidate is built and its back CRC
// run over it, with the part above the edit point carried from position to
// position. The fast search in rebuild.cc must give exactly its answers.
#include "codec/rebuild_reference.h"

#include <cstring>

#include "codec/code_format.h"
#include "codec/tables.h"

namespace {

// The symbol tried s-th. Header and stop lines try a blank in place of the
// last symbol (0xFC): those lines are mostly blanks and never hold 0xFC in
// their text.
char SymbolAt(int s, RebuildMode mode) {
  if (s == kSymbolCount - 1 && mode != RebuildMode::kCodeLine) return ' ';
  return static_cast<char>(SymbolTable[s]);
}

uint16_t Step(uint16_t crc, char c) { return CrcStep(crc, static_cast<uint8_t>(c)); }

// The check that does not involve the back CRC.
bool SecondCheck(char* cand, RebuildMode mode) {
  if (mode == RebuildMode::kCodeLine) {
    uint16_t crc = 0;
    for (int i = 0; i < 64; ++i) crc = Step(crc, cand[i]);
    return (crc & 0x3FFF) == ReadLineTag(cand).crc;
  }
  return MarkCheck(cand, kLineChars, MarkMode::kTest) == 1;
}

// Tries every symbol at position |i| of |cand|, in table order; |above| is
// the back CRC over the characters above i. True, with the symbol left in
// place, for the first that passes both checks.
bool TrySymbols(char* cand, int i, uint16_t above, uint16_t stored, RebuildMode mode) {
  for (int s = 0; s < kSymbolCount; ++s) {
    cand[i] = SymbolAt(s, mode);
    uint16_t crc = Step(above, cand[i]);
    for (int p = i - 1; p >= 0; --p) crc = Step(crc, cand[p]);
    if ((crc & 0x7FFF) == stored && SecondCheck(cand, mode)) return true;
  }
  return false;
}

int Accept(char* line, const char* cand) {
  std::memcpy(line, cand, kLineChars + 1);
  line[kLineChars + 1] = '\0';
  return 1;
}

}  // namespace

int RebuildLineReference(char* line, int len, RebuildMode mode) {
  if (len < kLineChars || len > kLineChars + 2) return 0;
  char cand[kLineBufSize] = {};

  if (len == kLineChars + 1) {  // one character changed: replace
    std::memcpy(cand, line, len);
    uint16_t stored = ReadLineCheck(cand);
    uint16_t above = 0;  // back CRC over characters 66..i+1
    for (int i = 66; i >= 0; --i) {
      if (TrySymbols(cand, i, above, stored, mode)) return Accept(line, cand);
      cand[i] = line[i];
      above = Step(above, line[i]);
    }
    return 0;
  }

  if (len == kLineChars) {  // one character lost: insert
    uint16_t stored = 0;
    uint16_t above = 0;
    for (int i = 66; i >= 0; --i) {
      std::memcpy(cand, line, i);
      std::memcpy(cand + i + 1, line + i, len - i);
      if (i == 66) stored = ReadLineCheck(cand);
      if (TrySymbols(cand, i, above, stored, mode)) return Accept(line, cand);
      if (i > 0) above = Step(above, line[i - 1]);
    }
    return 0;
  }

  // One character too many: delete character i + 1 for i = 66..-1.
  uint16_t stored = 0;
  for (int i = 66; i >= -1; --i) {
    int gone = i + 1;
    std::memcpy(cand, line, gone);
    std::memcpy(cand + gone, line + gone + 1, len - gone - 1);
    if (i == 66) stored = ReadLineCheck(cand);
    uint16_t crc = 0;
    for (int p = 66; p >= 0; --p) crc = Step(crc, cand[p]);
    if ((crc & 0x7FFF) == stored && SecondCheck(cand, mode)) return Accept(line, cand);
  }
  return 0;
}

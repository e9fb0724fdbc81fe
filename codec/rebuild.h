// One-character line repair: a 7PLUS line that lost, gained or changed one
// character is given back as it was sent, when exactly that edit makes it
// pass its checks.
#ifndef CODEC_REBUILD_H_
#define CODEC_REBUILD_H_

#include <cstdint>

enum class RebuildMode { kCodeLine = 0, kHeaderLine = 1, kStopLine = 2 };

// Repairs in place a line of |len| characters (its line feed included, as
// ReadTextLine returned it) that lost, gained or changed one character.
// |line| must have room for kLineBufSize bytes. Returns 1 and the repaired
// line (with its line feed and a NUL) when a candidate passes both checks,
// else 0 and the line unchanged. Gives exactly the first candidate of the
// search order: positions right to left, symbols in table order; lengths
// other than 69, 70 and 71 are left alone.
int RebuildLine(char* line, int len, RebuildMode mode);

// RebuildLine for a code line whose CRCs the caller has already computed:
// |lineCrcs| as CrcsOfLine gives them for characters 0..66 of |line|
// (only the low 14 bits of the forward half and the low 15 of the back half
// are used, so the masked values do). Same answers as RebuildLine.
int RebuildCodeLine(char* line, int len, uint32_t lineCrcs);

#endif  // CODEC_REBUILD_H_

// An independent reader of 7PLUS parts for the program tests: a bitwise CRC,
// the alphabet built from its ranges and a plain unpacking of the code lines,
// written apart from the codec so that a fault shared by the encoder and the
// codec's own decoder still shows.
#ifndef TESTS_SEVEN_PLUS_CHECK_H_
#define TESTS_SEVEN_PLUS_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// CRC of |bytes| from 0, one bit at a time (polynomial 0x1021, no final XOR).
uint16_t BitCrc(std::string_view bytes, uint16_t crc = 0);

// The value of a code character, or -1 for a character outside the alphabet.
int CodeValue(unsigned char c);

// Checks one code line: 69 characters of the alphabet, the line tag (line
// number |lineNumber|, CRC of the data) and the line check. On success fills
// |bytes| with the 62 bytes and returns ""; else a description of the fault.
std::string CheckCodeLine(std::string_view line, int lineNumber,
                          std::vector<uint8_t>& bytes);

// Checks the mark check and the line check of a header or stop line.
std::string CheckMarkedLine(std::string_view line);

// The 69-character line for 62 |bytes| as line |lineNumber|, computed the
// slow way (for comparing with the worked examples).
std::string SlowCodeLine(const std::vector<uint8_t>& bytes, int lineNumber);

#endif  // TESTS_SEVEN_PLUS_CHECK_H_

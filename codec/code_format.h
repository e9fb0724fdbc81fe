// Building blocks of the code-file format shared by the encoder, the decoder
// and correction files: code lines, header and stop lines, part names.
#ifndef CODEC_CODE_FORMAT_H_
#define CODEC_CODE_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int kLineBytes = 62;     // original bytes per code line
inline constexpr int kDataChars = 64;     // data characters per code line
inline constexpr int kLineChars = 69;     // characters of every 7PLUS line
inline constexpr int kPartSize = 4960;    // original bytes per part
inline constexpr int kLinesPerPart = 80;  // kPartSize / kLineBytes
inline constexpr int kMaxParts = 255;
inline constexpr int kLineBufSize = 96;  // room for any line a routine builds

// Packs 62 bytes into characters 0..63 (two groups of 31 bytes, each as eight
// 31-bit values of four base-216 symbols, least significant first).
void PackLineData(const uint8_t* bytes, char* out);
// PackLineData without vector instructions, byte for byte; PackLineData
// uses them where the processor has them.
void PackLineDataPortable(const uint8_t* bytes, char* out);
// The inverse: the 64 data characters of a code line to its 62 bytes, of
// which the caller writes as many as the line holds of the file.
void DecodeCodeLine(const char* line, uint8_t* bytes);
// DecodeCodeLine without vector instructions, byte for byte; DecodeCodeLine
// uses them where the processor has them.
void DecodeCodeLinePortable(const char* line, uint8_t* bytes);
// DecodeCodeLine, and true, only for a line whose 64 data characters all
// lie above 0x20 (no line end and no blank among them, as in a line taken
// where it lies); else false, with |bytes| undefined. The vector form
// refuses a line with a character outside the alphabet too (all of the
// alphabet lies above 0x20), which the caller then decodes with
// DecodeCodeLine; the portable form takes it.
bool DecodeCodeLineAbove20(const char* line, uint8_t* bytes);

// Writes characters 64..66 of a code line, its line tag: the line number
// (9 bits of it) and the 14-bit CRC of characters 0..63. ReadLineTag
// (codec/tables.h) reads it back.
void WriteLineTag(char* line, int lineNumber, uint16_t crc14);

// A whole code line: data, line tag and line check; writes 69 characters and
// a NUL into |out| (at least 70 bytes).
void BuildCodeLine(const uint8_t* bytes, int lineNumber, char* out);

// |count| whole code lines from the count * 62 bytes at |bytes|, numbered
// from |lineNumber| on, each followed by |lineEnd|: writes count * (69 +
// lineEnd.size()) characters from |out| on, no NUL, and returns their end.
char* BuildCodeLines(const uint8_t* bytes, size_t count, int lineNumber,
                     std::string_view lineEnd, char* out);

// The header line of part |part| of |partCount| with its mark check and line
// check: 69 characters and a NUL. |headerName| is the upper-case name (stem,
// dot, extension), |field40| the value written in the 4-digit hex field.
void BuildHeaderLine(char* out, int part, int partCount, std::string_view headerName,
                     int32_t size, int field40, int linesPerPart);

// Value of the header field at position 40 for part |part| of a file of
// |size| bytes in |partCount| parts.
int HeaderField40(int part, int partCount, int32_t size);

// The stop line on its template, 69 characters and a NUL; |partCount| 1
// gives the one-part form. The name is shown in upper case.
void BuildStopLine(char* out, std::string_view partName, int partCount,
                   uint32_t timestamp);

// Stem and extension of a file name as the header and the part names use
// them: cleaned, the stem cut to 8 and the extension to 3 characters.
struct CodeName {
  std::string stem;                // lower case
  std::string ext;                 // lower case, without dot, may be empty
  std::string HeaderName() const;  // upper case "STEM.EXT" or "STEM"
};
CodeName MakeCodeName(std::string_view stem, std::string_view ext);

// The message title of a part: |subDir| (may be empty), the part name in
// upper case and " <+KOVRAN", then an empty line.
std::string PartTitle(std::string_view subDir, std::string_view partName);

#endif  // CODEC_CODE_FORMAT_H_

// The fields of a part's header line and of its stop line, read by hand.
// Each reader gives exactly what sscanf gives with the format it names, on
// every text, damaged or made up: the same count, the same values and words.
// Like sscanf, a reader stops at the text's first NUL; blanks are the six of
// the C locale (space, \t, \n, \v, \f, \r), and numbers follow strtol and
// strtoul for 64-bit numbers (as "%lld" and "%llX" read them, on every
// machine), an overflow clamped and a minus sign taken by either.
#ifndef CODEC_LINE_FIELDS_H_
#define CODEC_LINE_FIELDS_H_

#include <cstdint>
#include <string_view>

// The header from its ninth character, read as
// "%lld %95s %lld %95s %lld %95s %95s %95s %95s %95s": part number, the
// word between, part count, file name, size and five more words.
struct HeaderFields {
  int64_t part = 0;
  int64_t partCount = 0;
  int64_t size = 0;
  // Fields 1, 3 and 5 to 9, each at most 95 characters; the views point
  // into the text. Entries 0, 2 and 4 stay empty.
  std::string_view words[10];
};

// Reads |text| (NUL-terminated) into |fields|. Returns the number of fields
// converted, or -1 when the text ends before the first; fields not
// converted keep the values they had.
int ScanHeaderFields(const char* text, HeaderFields* fields);

// Reads a stop line (NUL-terminated) as " stop_7+. %95s [%llX]": the word
// after the stop mark into |name| (a view into |text|) and the bracketed
// hexadecimal number into |stamp|. Returns the count as ScanHeaderFields
// does; what is not converted keeps its value.
int ScanStopFields(const char* text, std::string_view* name, uint64_t* stamp);

#endif  // CODEC_LINE_FIELDS_H_

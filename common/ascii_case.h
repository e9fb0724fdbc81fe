// Case conversion of DOS names and command words: ASCII letters only, so
// bytes above 127 pass unchanged whatever the locale.
#ifndef COMMON_ASCII_CASE_H_
#define COMMON_ASCII_CASE_H_

#include <string>
#include <string_view>

inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

inline void UpperAsciiInPlace(std::string& text) {
  for (char& c : text) c = AsciiUpper(c);
}

inline std::string UpperAscii(std::string_view text) {
  std::string out(text);
  UpperAsciiInPlace(out);
  return out;
}

inline std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

#endif  // COMMON_ASCII_CASE_H_

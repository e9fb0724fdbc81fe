#include "codec/line_fields.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

constexpr size_t kWordLimit = 95;

// Bytes by what they are to the reading: a blank of the C locale, the NUL
// that ends the text, or neither.
enum : uint8_t { kOther = 0, kBlank = 1, kEnd = 2 };
constexpr std::array<uint8_t, 256> MakeByteKinds() {
  std::array<uint8_t, 256> kinds{};
  for (int c : {' ', '\t', '\n', '\v', '\f', '\r'}) kinds[c] = kBlank;
  kinds[0] = kEnd;
  return kinds;
}
constexpr std::array<uint8_t, 256> kByteKinds = MakeByteKinds();

bool IsBlank(unsigned char c) { return kByteKinds[c] == kBlank; }

// Value of |c| as a digit of |base| (10 or 16), -1 when it is none.
int DigitValue(unsigned char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// How a step of the reading ended. A mismatch ends the reading with the
// fields converted so far; so does the end of the text, except that it
// gives -1 when nothing was converted yet.
enum class Step { kOk, kMismatch, kEnded };

// The text, read step by step as sscanf's directives read it.
class Scanner {
 public:
  explicit Scanner(const char* text) : p_(reinterpret_cast<const unsigned char*>(text)) {}

  // A literal character; |afterBlank|: the format has a blank before it,
  // which skips the blanks of the text first.
  Step Literal(char c, bool afterBlank) {
    if (afterBlank) SkipBlanks();
    if (*p_ == 0) return Step::kEnded;
    if (*p_ != static_cast<unsigned char>(c)) return Step::kMismatch;
    ++p_;
    return Step::kOk;
  }

  // "%95s": blanks skipped, then up to 95 characters that are not blanks.
  Step Word(std::string_view* out) {
    SkipBlanks();
    if (*p_ == 0) return Step::kEnded;
    const unsigned char* start = p_;
    const unsigned char* limit = start + kWordLimit;
    while (kByteKinds[*p_] == kOther && p_ < limit) ++p_;
    *out = std::string_view(reinterpret_cast<const char*>(start),
                            static_cast<size_t>(p_ - start));
    return Step::kOk;
  }

  // "%lld".
  Step Long(int64_t* out) {
    Number n;
    if (Step s = ReadNumber(10, &n); s != Step::kOk) return s;
    const uint64_t limit = n.negative ? static_cast<uint64_t>(INT64_MAX) + 1 : INT64_MAX;
    if (n.overflow || n.magnitude > limit) {
      *out = n.negative ? INT64_MIN : INT64_MAX;
    } else {
      // Modular, so that the magnitude of INT64_MIN comes out right.
      *out = static_cast<int64_t>(n.negative ? 0 - n.magnitude : n.magnitude);
    }
    return Step::kOk;
  }

  // "%llX": as "%lld" in base 16, a "0x" or "0X" after the sign skipped; a
  // minus sign negates the value modulo 2^64 unless it overflowed.
  Step HexLong(uint64_t* out) {
    Number n;
    if (Step s = ReadNumber(16, &n); s != Step::kOk) return s;
    *out = n.overflow ? UINT64_MAX : n.negative ? 0 - n.magnitude : n.magnitude;
    return Step::kOk;
  }

 private:
  struct Number {
    bool negative = false;
    bool overflow = false;
    uint64_t magnitude = 0;
  };

  void SkipBlanks() {
    while (IsBlank(*p_)) ++p_;
  }

  // Blanks, an optional sign, then digits of |base|; at least one digit.
  Step ReadNumber(int base, Number* n) {
    SkipBlanks();
    if (*p_ == 0) return Step::kEnded;
    if (*p_ == '-' || *p_ == '+') n->negative = *p_++ == '-';
    bool digits = false;
    if (base == 16 && *p_ == '0') {
      // The leading zero counts as a digit even when no digit follows the
      // x after it.
      digits = true;
      ++p_;
      if ((*p_ | 0x20) == 'x') ++p_;
    }
    for (int d; (d = DigitValue(*p_, base)) >= 0; ++p_) {
      digits = true;
      const uint64_t b = static_cast<uint64_t>(base);
      if (n->magnitude > (UINT64_MAX - static_cast<uint64_t>(d)) / b) {
        n->overflow = true;
      } else {
        n->magnitude = n->magnitude * b + static_cast<uint64_t>(d);
      }
    }
    return digits ? Step::kOk : Step::kMismatch;
  }

  const unsigned char* p_;
};

int Outcome(Step s, int done) { return s == Step::kEnded && done == 0 ? -1 : done; }

}  // namespace

int ScanHeaderFields(const char* text, HeaderFields* fields) {
  Scanner scan(text);
  int64_t* const numbers[10] = {&fields->part, nullptr,       &fields->partCount,
                             nullptr,       &fields->size, nullptr,
                             nullptr,       nullptr,       nullptr,
                             nullptr};
  int done = 0;
  for (int field = 0; field < 10; ++field) {
    const Step s =
        numbers[field] ? scan.Long(numbers[field]) : scan.Word(&fields->words[field]);
    if (s != Step::kOk) return Outcome(s, done);
    ++done;
  }
  return done;
}

int ScanStopFields(const char* text, std::string_view* name, uint64_t* stamp) {
  Scanner scan(text);
  // The blank before "stop_7+." skips blanks; the rest must follow at once.
  Step s = scan.Literal('s', true);
  for (const char* c = "top_7+."; s == Step::kOk && *c != '\0'; ++c)
    s = scan.Literal(*c, false);
  if (s == Step::kOk) s = scan.Word(name);
  if (s != Step::kOk) return Outcome(s, 0);
  s = scan.Literal('[', true);
  if (s == Step::kOk) s = scan.HexLong(stamp);
  // The closing bracket changes nothing: it comes after the last field.
  return s == Step::kOk ? 2 : 1;
}

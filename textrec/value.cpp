#include "textrec/value.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "ground/ascii.h"
#include "ground/errors.h"

namespace halfcell {
namespace {

constexpr int kSignificantDigits = 18;
constexpr int kLargestExponent = 32767;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int DigitIn(char c, int base) {
  int digit = -1;
  if (c >= '0' && c <= '9') digit = c - '0';
  if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
  return digit < base ? digit : -1;
}

// A decimal number ignores blanks wherever they stand, so the scanner hands them out skipped.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  char Peek() {
    while (position_ < text_.size() && IsBlank(text_[position_])) ++position_;
    return position_ < text_.size() ? platform::AsciiUpper(text_[position_]) : '\0';
  }
  void Skip() { ++position_; }
  // For the based forms, where blanks end the digits.
  char PeekRaw() const {
    return position_ < text_.size() ? platform::AsciiUpper(text_[position_]) : '\0';
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

struct Parsed {
  double value = 0;
  bool has_point = false;
  bool has_exponent = false;
};

Parsed BasedNumber(Scanner& scan) {
  int base = 8;
  char letter = scan.PeekRaw();
  if (letter == 'H' || letter == 'O') {
    base = letter == 'H' ? 16 : 8;
    scan.Skip();
  }
  std::uint64_t number = 0;
  for (int digit; (digit = DigitIn(scan.PeekRaw(), base)) >= 0; scan.Skip()) {
    number = number * base + digit;
    if (number > 0xFFFFFFFFu) Raise(err::kOverflow);
  }
  Parsed parsed;
  // A based number that fits in 16 bits is a two's-complement integer: &HFFFF is -1.
  if (number <= 0xFFFF) {
    parsed.value =
        number >= 0x8000 ? static_cast<double>(number) - 65536.0 : static_cast<double>(number);
  } else {
    parsed.value = static_cast<double>(number);
  }
  return parsed;
}

bool ReadSign(Scanner& scan) {
  if (scan.Peek() != '+' && scan.Peek() != '-') return false;
  const bool negative = scan.Peek() == '-';
  scan.Skip();
  return negative;
}

// The digits and the point of a decimal number: the first 18 significant digits as a whole
// number, and the power of ten of the last one kept.
struct DecimalDigits {
  std::uint64_t significand = 0;
  int significant = 0;
  int exponent = 0;
};

DecimalDigits ReadDecimalDigits(Scanner& scan, Parsed& parsed) {
  DecimalDigits digits;
  for (char c; (c = scan.Peek()) != '\0'; scan.Skip()) {
    if (c == '.') {
      if (parsed.has_point) break;
      parsed.has_point = true;
    } else if (c >= '0' && c <= '9') {
      if (digits.significand == 0 && c == '0') {
        if (parsed.has_point) --digits.exponent;
      } else if (digits.significant < kSignificantDigits) {
        digits.significand = digits.significand * 10 + (c - '0');
        ++digits.significant;
        if (parsed.has_point) --digits.exponent;
      } else if (!parsed.has_point) {
        ++digits.exponent;
      }
    } else {
      break;
    }
  }
  return digits;
}

// The written power of ten after an E or a D, 0 when there is none; its magnitude stops at
// the largest exponent, far beyond any double.
int ReadExponentPart(Scanner& scan, Parsed& parsed) {
  if (scan.Peek() != 'E' && scan.Peek() != 'D') return 0;
  parsed.has_exponent = true;
  scan.Skip();
  const bool negative = ReadSign(scan);
  int written = 0;
  for (char c; (c = scan.Peek()) >= '0' && c <= '9'; scan.Skip()) {
    written = written * 10 + (c - '0');
    if (written > kLargestExponent) written = kLargestExponent;
  }
  return negative ? -written : written;
}

// The nearest double to significand x 10^exponent for a significand that is not 0: 0 where
// that is below the smallest double; raises 6 beyond the largest.
double ScaledMagnitude(const DecimalDigits& digits) {
  const std::uint64_t significand = digits.significand;
  const int exponent = digits.exponent;
  // Both the significand and the power of ten are exact doubles here, so one division or
  // multiplication rounds correctly; that covers every reading a logger sends.
  static constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (significand <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
    const double whole = static_cast<double>(significand);
    return exponent < 0 ? whole / kExactPowers[-exponent] : whole * kExactPowers[exponent];
  }

  // At most 18 digits: the whole number is exact in 64 bits, and from_chars scales it to the
  // nearest double.
  char text[48];
  char* end = std::to_chars(text, text + 24, significand).ptr;
  *end = 'e';
  end = std::to_chars(end + 1, text + sizeof text, exponent).ptr;
  double magnitude = 0;
  std::from_chars_result result = std::from_chars(text, end, magnitude);
  if (result.ec == std::errc::result_out_of_range) {
    if (exponent + digits.significant > 0) Raise(err::kOverflow);
    magnitude = 0;
  }
  if (magnitude >= DBL_MAX) Raise(err::kOverflow);
  return magnitude;
}

Parsed DecimalNumber(Scanner& scan) {
  Parsed parsed;
  const bool negative = ReadSign(scan);
  DecimalDigits digits = ReadDecimalDigits(scan, parsed);
  digits.exponent += ReadExponentPart(scan, parsed);
  if (digits.significand == 0) return parsed;
  const double magnitude = ScaledMagnitude(digits);
  parsed.value = negative && magnitude != 0 ? -magnitude : magnitude;
  return parsed;
}

bool WholeWithin(double value, double low, double high) {
  return value == std::floor(value) && value >= low && value <= high;
}

// The last text that took the general rule, and its value: a work file's blank text comes
// back over and over, and its exponent is beyond the quick exact scaling.
struct RememberedValue {
  char text[24];
  std::size_t length = sizeof text + 1;  // matches no text
  double value = 0;
};
RememberedValue remembered;

double RuleValueOf(std::string_view text);

}  // namespace

namespace value_detail {

double GeneralValueOf(std::string_view text) {
  if (text.size() == remembered.length &&
      text.compare(0, text.size(), remembered.text, remembered.length) == 0) {
    return remembered.value;
  }
  const double value = RuleValueOf(text);
  if (text.size() <= sizeof remembered.text) {
    std::memcpy(remembered.text, text.data(), text.size());
    remembered.length = text.size();
    remembered.value = value;
  }
  return value;
}

}  // namespace value_detail

namespace {

double RuleValueOf(std::string_view text) {
  Scanner scan(text.substr(0, kLongestValueText));
  while (scan.PeekRaw() == ' ' || scan.PeekRaw() == '\t' || scan.PeekRaw() == '\n') scan.Skip();
  Parsed parsed;
  if (scan.PeekRaw() == '&') {
    scan.Skip();
    parsed = BasedNumber(scan);
  } else {
    parsed = DecimalNumber(scan);
  }
  char mark = scan.Peek();
  if (mark == '%' && !WholeWithin(parsed.value, -32768.0, 32767.0)) Raise(err::kTypeMismatch);
  // "&" takes any whole number whose magnitude fits in 32 bits, the unsigned range included.
  if (mark == '&' && (parsed.has_point || parsed.has_exponent ||
                      !WholeWithin(parsed.value, -4294967295.0, 4294967295.0))) {
    Raise(err::kTypeMismatch);
  }
  return parsed.value;
}

}  // namespace

}  // namespace halfcell

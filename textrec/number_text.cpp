#include "textrec/number_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace halfcell {
namespace {

// Significant digits of a magnitude, most significant first, and the power of ten of the
// first one: value = 0.d1d2... is not used; value = d1.d2d3... x 10^first_exponent.
struct Digits {
  char digit[128];
  int count;
  int first_exponent;
};

// `precision` digits after the first, correctly rounded from the exact binary value.
Digits ScientificDigits(double magnitude, int precision) {
  char text[160];
  std::to_chars_result result =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, precision);
  Digits digits{};
  const char* p = text;
  while (p < result.ptr && *p != 'e') {
    if (*p != '.') digits.digit[digits.count++] = *p;
    ++p;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+'), result.ptr, exponent);
  digits.first_exponent = exponent;
  return digits;
}

// Whether the exact expansion, from its 17th significant digit on, calls for rounding the
// 16th up. An exact remainder of one half is dropped, so only a remainder above one half
// rounds up. The 25 digits asked for first settle every case but one: a tail that shows as
// 500000000 may be an exact half or lie just either side of it, and only the full expansion
// (a single widened to double never needs more than 112 significant digits) can tell.
bool RoundsUpAtSixteen(double magnitude, const Digits& digits) {
  int compare = std::memcmp(digits.digit + 16, "500000000", 9);
  if (compare != 0) return compare > 0;
  Digits exact = ScientificDigits(magnitude, 119);
  if (exact.first_exponent != digits.first_exponent)
    return exact.first_exponent > digits.first_exponent;
  if (exact.digit[16] != '5') return exact.digit[16] > '5';
  for (int i = 17; i < exact.count; ++i) {
    if (exact.digit[i] != '0') return true;
  }
  return false;
}

// The exact expansion of a single without any floating-point step: a single is M x 2^k with
// M below 2^24, which is the whole number M x 2^k when k >= 0 and M x 5^-k x 10^k otherwise.
// Both fit in 128 bits for k down to -44, which covers every magnitude above about 1E-06 and
// every value with few fraction bits; the rest take the library's expansion. Returns false
// when the value is out of that reach.
bool ExactDigits(float magnitude, Digits& digits) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(magnitude);
  std::uint32_t biased = bits >> 23;
  std::uint64_t m = bits & 0x7FFFFF;
  int k = -149;
  if (biased != 0) {
    m |= 0x800000;
    k = static_cast<int>(biased) - 150;
  }
  while ((m & 1) == 0 && k < 0) {
    m >>= 1;
    ++k;
  }
  if (k < -44) return false;
  unsigned __int128 n = m;
  int point = 0;
  if (k >= 0) {
    n <<= k;
  } else {
    for (int i = 0; i < -k; ++i) n *= 5;
    point = k;
  }
  // Digits in groups of 19 from the right, each group through 64-bit arithmetic.
  constexpr std::uint64_t kGroup = 10000000000000000000ull;
  std::uint64_t groups[3];
  int group_count = 0;
  do {
    groups[group_count++] = static_cast<std::uint64_t>(n % kGroup);
    n /= kGroup;
  } while (n != 0);
  char text[64];
  char* end = std::to_chars(text, text + 20, groups[group_count - 1]).ptr;
  for (int g = group_count - 2; g >= 0; --g) {
    char group[20];
    char* group_end = std::to_chars(group, group + sizeof group, groups[g]).ptr;
    std::size_t length = static_cast<std::size_t>(group_end - group);
    std::memset(end, '0', 19 - length);
    std::memcpy(end + 19 - length, group, length);
    end += 19;
  }
  digits.count = static_cast<int>(end - text);
  std::memcpy(digits.digit, text, static_cast<std::size_t>(digits.count));
  digits.first_exponent = digits.count - 1 + point;
  return true;
}

// Rounding at the 16th digit from exact digits: an exact half stays down.
bool ExactRoundsUpAtSixteen(const Digits& digits) {
  if (digits.count <= 16 || digits.digit[16] < '5') return false;
  if (digits.digit[16] > '5') return true;
  for (int i = 17; i < digits.count; ++i) {
    if (digits.digit[i] != '0') return true;
  }
  return false;
}

void AppendExponentPart(std::string& text, int exponent) {
  text += 'E';
  text += exponent < 0 ? '-' : '+';
  int size = exponent < 0 ? -exponent : exponent;
  text += static_cast<char>('0' + size / 10);
  text += static_cast<char>('0' + size % 10);
}

}  // namespace

namespace {
std::string ComposeNumberText(float value);
}  // namespace

namespace {

// Survey readings, grid coordinates and pad values repeat endlessly, and the exact decimal
// expansion behind a text is costly, so recent texts are remembered by bit pattern. Zero never
// reaches the table, so a slot whose pattern is 0 is empty.
struct RememberedText {
  std::uint32_t bits = 0;
  std::uint8_t length = 0;
  char text[kLongestNumberText];
};
RememberedText remembered[4096];

RememberedText& SlotOf(std::uint32_t bits) { return remembered[(bits * 2654435761u) >> 20]; }

void Remember(float value, RememberedText& slot) {
  std::string text = ComposeNumberText(value);
  slot.bits = std::bit_cast<std::uint32_t>(value);
  slot.length = static_cast<std::uint8_t>(text.size());
  std::memcpy(slot.text, text.data(), text.size());
}

}  // namespace

std::size_t CopyNumberText(float value, char* out) {
  if (value == 0.0f) {
    out[0] = ' ';
    out[1] = '0';
    return 2;
  }
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  RememberedText& slot = SlotOf(bits);
  if (slot.bits != bits) Remember(value, slot);
  std::memcpy(out, slot.text, sizeof slot.text);
  return slot.length;
}

std::string NumberText(float value) {
  char text[kLongestNumberText];
  return std::string(text, CopyNumberText(value, text));
}

namespace {

// The value's first sixteen significant digits, correctly rounded from its exact value.
Digits SixteenDigits(float value) {
  const double magnitude = std::fabs(static_cast<double>(value));
  Digits digits;
  bool rounds_up;
  if (ExactDigits(std::fabs(value), digits)) {
    rounds_up = ExactRoundsUpAtSixteen(digits);
    for (int i = digits.count; i < 16; ++i) digits.digit[i] = '0';
  } else {
    digits = ScientificDigits(magnitude, 24);
    rounds_up = RoundsUpAtSixteen(magnitude, digits);
  }
  digits.count = 16;
  if (rounds_up) {
    char* const d = digits.digit;
    int i = 15;
    while (i >= 0 && d[i] == '9') d[i--] = '0';
    if (i >= 0) {
      ++d[i];
    } else {
      d[0] = '1';
      ++digits.first_exponent;
    }
  }
  return digits;
}

// A decimal D x 10^exponent, D the first `count` digits of `digit`.
struct Scaled {
  char* digit;
  int count;
  int exponent;
};

// The sixteen digits without their trailing zeros.
Scaled WithoutTrailingZeros(Digits& digits) {
  int n = digits.count;
  while (n > 1 && digits.digit[n - 1] == '0') --n;
  return {digits.digit, n, digits.first_exponent - (n - 1)};
}

// A single shows seven significant digits: the rest rounds half up, and the trailing zeros
// that leaves go too.
void RoundToSeven(Scaled& number) {
  if (number.count <= 7) return;
  char* const d = number.digit;
  const bool carry = d[7] >= '5';
  number.exponent += number.count - 7;
  number.count = 7;
  if (carry) {
    while (number.count > 0 && d[number.count - 1] == '9') {
      --number.count;
      ++number.exponent;
    }
    if (number.count == 0) {
      d[0] = '1';
      number.count = 1;
    } else {
      ++d[number.count - 1];
    }
  }
  while (number.count > 1 && d[number.count - 1] == '0') {
    --number.count;
    ++number.exponent;
  }
}

// The digits with a point among them, or zeros before or after them, and no exponent part.
void AppendFixed(std::string& text, const Scaled& number) {
  const char* const d = number.digit;
  const int n = number.count;
  const int before_point = n + number.exponent;
  if (before_point <= 0) {
    text += '.';
    text.append(-before_point, '0');
    text.append(d, n);
  } else if (before_point < n) {
    text.append(d, before_point);
    text += '.';
    text.append(d + before_point, n - before_point);
  } else {
    text.append(d, n);
    text.append(before_point - n, '0');
  }
}

void AppendScientific(std::string& text, const Scaled& number) {
  text += number.digit[0];
  if (number.count > 1) {
    text += '.';
    text.append(number.digit + 1, number.count - 1);
  }
  AppendExponentPart(text, number.count + number.exponent - 1);
}

std::string ComposeNumberText(float value) {
  std::string text(1, std::signbit(value) ? '-' : ' ');
  Digits digits = SixteenDigits(value);
  Scaled number = WithoutTrailingZeros(digits);
  RoundToSeven(number);
  if (number.exponent >= -7 && number.exponent <= 7 && number.count + number.exponent <= 7) {
    AppendFixed(text, number);
  } else {
    AppendScientific(text, number);
  }
  return text;
}

}  // namespace

std::string IntegerText(std::int16_t value) {
  std::string text(1, value < 0 ? '-' : ' ');
  int magnitude = value < 0 ? -static_cast<int>(value) : value;
  char digits[8];
  std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, magnitude);
  text.append(digits, result.ptr);
  return text;
}

}  // namespace halfcell

// The value rule on arbitrary text: it either gives a finite value or raises one of its own
// two error numbers, and the value does not depend on blanks in front of the text, on a sign
// put before a number, or on a letter put after it.
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "fuzz_check.h"
#include "ground/errors.h"
#include "textrec/value.h"

namespace {

using halfcell::fuzz::Shown;

struct Outcome {
  std::optional<double> value;
  halfcell::ErrorNumber error = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome Evaluate(std::string_view text) {
  try {
    return {halfcell::ValueOf(text), 0};
  } catch (const halfcell::Failure& failure) {
    return {std::nullopt, failure.number};
  }
}

std::string Describe(const Outcome& outcome) {
  if (outcome.value) return std::to_string(*outcome.value);
  return "error " + std::to_string(outcome.error);
}

// The rule reads at most 255 characters, so a changed text is only comparable while it fits.
constexpr std::size_t kRead = 255;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Outcome outcome = Evaluate(text);

  if (!outcome.value) {
    FUZZ_REQUIRE(
        outcome.error == halfcell::err::kOverflow || outcome.error == halfcell::err::kTypeMismatch,
        Shown(text) + " gave " + Describe(outcome));
    return 0;
  }
  const double value = *outcome.value;
  FUZZ_REQUIRE(std::isfinite(value), Shown(text));
  FUZZ_REQUIRE(!(value == 0 && std::signbit(value)), Shown(text) + " gave a negative zero");

  // Storing as a single fails exactly beyond the largest single (after rounding).
  constexpr double kSingleLimit = 3.4028235677973366e+38;
  bool stored = true;
  float single = 0;
  try {
    single = halfcell::StoreSingle(value);
  } catch (const halfcell::Failure& failure) {
    stored = false;
    FUZZ_REQUIRE(failure.number == halfcell::err::kOverflow, Shown(text));
  }
  FUZZ_REQUIRE(stored == (std::fabs(value) < kSingleLimit), Shown(text) + " " + Describe(outcome));
  if (stored) FUZZ_REQUIRE(std::isfinite(single), Shown(text));

  if (size + 3 <= kRead) {
    const Outcome blanks = Evaluate(" \t\n" + text);
    FUZZ_REQUIRE(blanks == outcome, Shown(text) + ": " + Describe(outcome) +
                                        " but with leading blanks " + Describe(blanks));
  }
  if (size + 1 <= kRead) {
    // 'Z' is no digit of any base, no exponent letter and no type mark: the number ends
    // before it.
    const Outcome letter = Evaluate(text + "Z");
    FUZZ_REQUIRE(letter == outcome, Shown(text) + ": " + Describe(outcome) +
                                        " but followed by a letter " + Describe(letter));
    const bool starts_number =
        size > 0 && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.');
    if (starts_number) {
      const Outcome negated = Evaluate("-" + text);
      if (negated.value) {
        FUZZ_REQUIRE(*negated.value == -value,
                     Shown(text) + ": " + Describe(outcome) + " but negated " + Describe(negated));
      }
    }
  }
  return 0;
}

/*
 * Looks up error messages and throws failures stamped with the current step, which nested
 * StepScope objects set and restore.
 */
#include "ground/errors.h"

namespace halfcell {
namespace {

struct ErrorEntry {
  ErrorNumber number;
  std::string_view message;
};

constexpr ErrorEntry kErrorTable[] = {
#define HALFCELL_ERROR_ROW(name, number, message) {err::name, message},
    HALFCELL_ERROR_NUMBERS(HALFCELL_ERROR_ROW)
#undef HALFCELL_ERROR_ROW
};

const char* current_step = "Main";

}  // namespace

std::string_view ErrorMessageText(ErrorNumber number) {
  for (const ErrorEntry& entry : kErrorTable) {
    if (entry.number == number) return entry.message;
  }
  return "Unprintable error";
}

void Raise(ErrorNumber number) { throw Failure{number, current_step}; }

// Stores the pointer, not a copy, so the name must outlive the scope.
StepScope::StepScope(const char* name) : outer_(current_step) { current_step = name; }
// Also runs while a Failure unwinds, which by then has already taken the inner step.
StepScope::~StepScope() { current_step = outer_; }

const char* CurrentStep() { return current_step; }

}  // namespace halfcell

#include "ground/errors.h"

#include "ground/failure.h"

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

}  // namespace

std::string_view ErrorMessageText(ErrorNumber number) {
  for (const ErrorEntry& entry : kErrorTable) {
    if (entry.number == number) return entry.message;
  }
  return "Unprintable error";
}

// The step is the failures' record: the run's one reset puts it back with them.
void Raise(ErrorNumber number) { throw Failure{number, Failures().current_step}; }

StepScope::StepScope(const char* name) : outer_(Failures().current_step) {
  Failures().current_step = name;
}
StepScope::~StepScope() { Failures().current_step = outer_; }

const char* CurrentStep() { return Failures().current_step; }

}  // namespace halfcell

// The facts of a survey that belong on its page (structure, element, date, operator and
// notes), from a sidecar file beside the survey and from the command line, which overrides
// it. The sidecar is <base>.json, an object of strings:
//   {"structure": "Bridge 12", "element": "deck, span 2", "date": "2026-05-14",
//    "operator": "J. Smith", "notes": "dry, 14 C, pre-wetted 20 min"}
// A sidecar that cannot be read is a warning, never a failure: the survey is still reported.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace halfcell::report {

struct SurveyFacts {
  std::optional<std::string> structure, element, date, operator_name, notes;
};

// True for a date written YYYY-MM-DD that exists in the calendar.
bool IsSurveyDate(const std::string& text);

// The sidecar of the survey whose outputs go to `base` (any letter case of <base>.json), or
// no facts when there is none. A sidecar that is not such an object adds a warning to
// `warnings` and gives no facts.
SurveyFacts ReadSidecar(const std::string& base, std::vector<std::string>& warnings);

// `over` wins field by field.
SurveyFacts Merged(const SurveyFacts& under, const SurveyFacts& over);

}  // namespace halfcell::report

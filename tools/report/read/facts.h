// The facts of a survey that belong on its page (structure, element, date, operator and
// notes), and the settings that belong to that survey alone (electrode, spacing, origin, units,
// thresholds), from a sidecar file beside the survey and from the command line, which
// overrides it. The sidecar is <base>.json, an object:
//   {"structure": "Bridge 12", "element": "deck, span 2", "date": "2026-05-14",
//    "operator": "J. Smith", "notes": "dry, 14 C, pre-wetted 20 min",
//    "electrode": "sce", "spacing": 0.5, "origin": [100, 25], "units": "m",
//    "thresholds": [-125, -275]}
// A sidecar that cannot be read, or a fact that is not a text, is a warning: the survey is
// still reported. A setting's value is judged as its option's (options.h), by the caller.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halfcell::report {

struct SurveyFacts {
  std::optional<std::string> structure, element, date, operator_name, notes;
};

// True for a date written YYYY-MM-DD that exists in the calendar.
bool IsSurveyDate(const std::string& text);

struct Sidecar {
  std::string shown;  // its name on disk, printable; empty when there is none
  SurveyFacts facts;
  // The settings it gives, as the option and its value written as on the command line:
  // {"--thresholds", "-125,-275"}. A number is written as JSON writes it, an array of two as
  // the two joined by a comma, any other value as its JSON, for the option to refuse.
  std::vector<std::pair<std::string, std::string>> settings;
};

// The sidecar of the survey whose outputs go to `base` (any letter case of <base>.json), or
// nothing when there is none. A sidecar that is not such an object adds a warning to
// `warnings` and gives nothing.
Sidecar ReadSidecar(const std::string& base, std::vector<std::string>& warnings);

// `over` wins field by field.
SurveyFacts Merged(const SurveyFacts& under, const SurveyFacts& over);

}  // namespace halfcell::report

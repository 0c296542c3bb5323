/*
 * Reads the facts about a survey from its JSON sidecar and lays one set of facts over another.
 * Trouble in the sidecar ends up in the caller's warnings, and a single bad key costs only that
 * key.
 */
#include "tools/report/facts.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/report/printable.h"
#include "tools/report/survey_input.h"

namespace halfcell::report {

bool IsSurveyDate(const std::string& t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  // With these eight characters known to be digits, the std::stoi calls below cannot throw.
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  const int year = std::stoi(t.substr(0, 4));
  const int month = std::stoi(t.substr(5, 2));
  const int day = std::stoi(t.substr(8, 2));
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // February has 29 in the table and is cut to 28 outside leap years: 2023-02-29 and 1900-02-29
  // are refused, 2000-02-29 is accepted.
  return day <= (month == 2 && !leap ? 28 : kDays[month - 1]);
}

SurveyFacts ReadSidecar(const std::string& base, std::vector<std::string>& warnings) {
  SurveyFacts facts;
  const std::string path = FindAnyCase(base + ".json");
  std::ifstream in(path, std::ios::binary);
  if (!in) return facts;
  std::ostringstream text;
  text << in.rdbuf();
  const std::string shown = Printable(path);
  // The false turns exceptions off: malformed text gives a discarded value, tested next, instead
  // of a throw.
  const auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    warnings.push_back(shown + ": not read: not a JSON object");
    return facts;
  }
  // Pairs each key with the member it fills. The search for unknown keys uses the same table, so a
  // new fact needs an entry here, and its field in Merged.
  const std::pair<const char*, std::optional<std::string> SurveyFacts::*> keys[] = {
      {"structure", &SurveyFacts::structure}, {"element", &SurveyFacts::element},
      {"date", &SurveyFacts::date},           {"operator", &SurveyFacts::operator_name},
      {"notes", &SurveyFacts::notes},
  };
  for (const auto& [key, field] : keys) {
    const auto found = json.find(key);
    if (found == json.end()) continue;
    if (!found->is_string()) {
      warnings.push_back(shown + ": \"" + key + "\" is not a text and is left out");
      continue;
    }
    facts.*field = found->get<std::string>();
  }
  for (const auto& [key, value] : json.items()) {
    bool known = false;
    for (const auto& k : keys) known = known || key == k.first;
    if (!known) warnings.push_back(shown + ": unknown key \"" + Printable(key) + "\" left out");
  }
  // Checked here for the sidecar's date alone; Merged takes a date from `over` as it is.
  if (facts.date && !IsSurveyDate(*facts.date)) {
    warnings.push_back(shown + ": \"date\" is not a date written YYYY-MM-DD and is left out");
    facts.date.reset();
  }
  return facts;
}

// A field that is set wins even when its text is empty, so an empty `over` value blanks the one
// under it.
SurveyFacts Merged(const SurveyFacts& under, const SurveyFacts& over) {
  SurveyFacts m = under;
  for (auto field : {&SurveyFacts::structure, &SurveyFacts::element, &SurveyFacts::date,
                     &SurveyFacts::operator_name, &SurveyFacts::notes}) {
    if (over.*field) m.*field = over.*field;
  }
  return m;
}

}  // namespace halfcell::report

/*
 * Turns a survey's sidecar into facts and option texts, and lays one set of facts over another.
 * The file is parsed whole, then the known keys are picked out, unknown ones are reported, and the
 * date is checked last. A fact that fails its check adds a warning and drops only itself, while
 * setting values pass through unjudged.
 */
#include "tools/report/read/facts.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

#include "tools/report/read/printable.h"
#include "tools/report/read/survey_input.h"

namespace halfcell::report {

bool IsSurveyDate(const std::string& t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  // With these eight places known to be digits, the std::stoi calls below cannot throw or meet a
  // sign.
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  const int year = std::stoi(t.substr(0, 4));
  const int month = std::stoi(t.substr(5, 2));
  const int day = std::stoi(t.substr(8, 2));
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // 2023-02-29 fails against 28 and 2024-02-29 passes against 29; 1900 is not a leap year, but
  // 2000 is.
  return day <= (month == 2 && !leap ? 28 : kDays[month - 1]);
}

namespace {

// The sidecar's keys of settings: the options' names without their dashes.
constexpr std::string_view kSettingKeys[] = {"electrode", "spacing",    "origin",
                                             "units",     "thresholds", "crs"};

// A string loses its JSON quotes and [100, 25] becomes 100,25, while an array of three keeps its
// brackets.
std::string SettingText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array() && value.size() == 2 && value[0].is_number() && value[1].is_number()) {
    return value[0].dump() + "," + value[1].dump();
  }
  return value.dump();
}

}  // namespace

Sidecar ReadSidecar(const std::string& base, std::vector<std::string>& warnings) {
  Sidecar sidecar;
  SurveyFacts& facts = sidecar.facts;
  const std::string path = FindAnyCase(base + ".json");
  std::ifstream in(path, std::ios::binary);
  if (!in) return sidecar;
  std::ostringstream text;
  text << in.rdbuf();
  const std::string shown = Printable(path);
  // With exceptions turned off, bad syntax gives a discarded value, so it shares one warning with
  // valid JSON that is not an object.
  const auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    warnings.push_back(shown + ": not read: not a JSON object");
    return sidecar;
  }
  // Set only once the object is accepted, so a rejected file leaves this empty although it added a
  // warning.
  sidecar.shown = shown;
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
  // Settings come out in the order of kSettingKeys, whatever their order in the file.
  for (std::string_view key : kSettingKeys) {
    const auto found = json.find(key);
    if (found != json.end()) {
      sidecar.settings.emplace_back("--" + std::string(key), SettingText(*found));
    }
  }
  // Only names are tested here, so a known fact of the wrong type gets its one warning above and
  // no second.
  for (const auto& [key, value] : json.items()) {
    bool known =
        std::find(std::begin(kSettingKeys), std::end(kSettingKeys), key) != std::end(kSettingKeys);
    for (const auto& k : keys) known = known || key == k.first;
    if (!known) warnings.push_back(shown + ": unknown key \"" + Printable(key) + "\" left out");
  }
  if (facts.date && !IsSurveyDate(*facts.date)) {
    warnings.push_back(shown + ": \"date\" is not a date written YYYY-MM-DD and is left out");
    facts.date.reset();
  }
  return sidecar;
}

SurveyFacts Merged(const SurveyFacts& under, const SurveyFacts& over) {
  SurveyFacts m = under;
  for (auto field : {&SurveyFacts::structure, &SurveyFacts::element, &SurveyFacts::date,
                     &SurveyFacts::operator_name, &SurveyFacts::notes}) {
    // Presence decides, not content: an empty text in `over` still replaces the one in `under`.
    if (over.*field) m.*field = over.*field;
  }
  return m;
}

}  // namespace halfcell::report

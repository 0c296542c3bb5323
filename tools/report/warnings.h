// Readings that are probably wrong, said in words instead of classified as if they were
// sound: volts instead of millivolts, a reversed lead, potentials no concrete gives, fields of
// a survey that are not numbers, values that are no readings at all, too few readings. Each
// warning is one short line naming the file, and the line or cell where it has one. Pure, but
// for RawFieldProblems, which reads the survey file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/report/statistics.h"
#include "tools/report/survey_grid.h"

namespace halfcell::report {

// A field of a survey file that the value rule reads as a number though it is not one ("abc"
// is 0, "-1x90" is -1): the line it is on and its text.
struct FieldProblem {
  std::size_t line;
  std::string text;
};
// Reads `path` as the field reader does (fields end at a line end or a comma; the character
// 26 ends the data). Throws std::runtime_error when the file cannot be read.
std::vector<FieldProblem> RawFieldProblems(const std::string& path);

// True for a field that is a number as it stands: blanks, a sign, digits with at most one
// point, an exponent.
bool IsNumberText(std::string_view text);

struct WarningInput {
  std::string file;  // as the user named it, printable
  const SurveyGrid* grid = nullptr;
  const Statistics* statistics = nullptr;
  DoubtRule doubt;  // the rule the classes were made with
  std::vector<FieldProblem> fields;
  std::string geometry_note;
};

std::vector<std::string> SurveyWarnings(const WarningInput& in);

}  // namespace halfcell::report

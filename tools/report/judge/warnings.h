// Readings that are probably wrong, said in words instead of classified as if they were
// sound: volts instead of millivolts, a reversed lead, potentials no concrete gives, fields of
// a survey that are not numbers, values that are no readings at all, too few readings. Each
// warning is one short line naming the file, and the line or cell where it has one. Pure, but
// for RawFieldProblems, which reads the survey file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/report/judge/statistics.h"
#include "tools/report/read/survey_grid.h"
#include "tools/report/read/survey_place.h"

namespace halfcell::report {

// A field of a survey file that the value rule reads as a number though it is not one ("abc"
// is 0, "-1x90" is -1, an empty field 0): the line it is on, its text, and the cell it makes
// where it makes one.
struct FieldProblem {
  std::size_t line;
  std::string text;
  std::optional<SurveyPlace> place = std::nullopt;
};

// A row of a survey file: the line of its first field and its reading positions (missing
// readings counted), as the conversion places them.
struct RawRow {
  std::size_t line;
  int positions;
};

struct RawShape {
  std::vector<FieldProblem> fields;
  std::vector<RawRow> rows;
};

// Reads `path` with the conversion's field reader (a comma or a CR ends a field, a LF alone
// does not, a quoted field keeps its commas, the character 26 ends the data) and counts it as
// the conversion does (an end-of-row marker closes a row, a missing-reading marker is a
// position, the end-of-survey marker none; a row left open at the end is a row). Lines are
// counted at each LF and at a CR that stands alone. Throws ReportError when the file
// cannot be read.
RawShape ReadRawShape(const std::string& path);

// A cell that a doubtful field or row made: "not a number" or "empty" for a field read as a
// number, "longer row" for a position of a row beyond the length of most rows, "padding" for
// a blank that fills a row shorter than the longest. None of them is classified.
struct MarkedCell {
  SurveyPlace place;
  std::string why;
  std::size_t line = 0;  // of the field; 0 for padding
  std::string text;      // the field's
};
std::vector<MarkedCell> MarkedCells(const RawShape& shape);

// True for a field that is a number as it stands: blanks, a sign, digits with at most one
// point, an exponent.
bool IsNumberText(std::string_view text);

struct WarningInput {
  std::string file;  // as the user named it, printable
  const SurveyGrid* grid = nullptr;
  const Statistics* statistics = nullptr;
  DoubtRule doubt;  // the rule the classes were made with
  std::vector<FieldProblem> fields;
  std::vector<RawRow> rows;  // of a survey file; empty for a grid
  std::string geometry_note;
};

std::vector<std::string> SurveyWarnings(const WarningInput& in);

}  // namespace halfcell::report

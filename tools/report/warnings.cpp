/*
 * Works out what is odd about a survey's file and its readings, and words it for the user.
 * ReadRawShape goes through the file's text for the length of each row and the fields that are no
 * numbers; MarkedCells turns that shape into the list of doubtful cells. SurveyWarnings puts
 * findings of this kind together with the grid, the statistics and the doubt rule, one text per
 * finding, each led by the file's name. Rows and positions in the raw shape count from 1.
 */
#include "tools/report/warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "tools/report/printable.h"
#include "tools/report/survey_place.h"

namespace halfcell::report {
namespace {

// At most this many positions or lines are named in one warning; the count says the rest.
constexpr std::size_t kNamed = 3;

// The sign is written for positive values too: 120 gives "+120 mV".
std::string Mv(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.0f mV", v);
  return text;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "rows of unequal length: ..." naming the rows whose length is not the commonest (the
// longest of those most common), or empty when all rows are alike.
std::string UnequalRows(const std::vector<RawRow>& rows) {
  // The map runs from the shortest length to the longest, so `>=` lets the longer win a tie: with
  // two rows of 10 and two of 12, 12 is the usual length and the rows of 10 are named.
  std::map<int, std::size_t> lengths;
  for (const RawRow& r : rows) lengths[r.positions] += 1;
  if (lengths.size() < 2) return "";
  int usual = 0;
  std::size_t most = 0;
  for (const auto& [length, count] : lengths) {
    if (count >= most) {
      usual = length;
      most = count;
    }
  }
  std::string named;
  std::size_t odd = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].positions == usual) continue;
    if (odd < kNamed) {
      named += (odd ? "; row " : "row ") + std::to_string(r + 1) + " (line " +
               std::to_string(rows[r].line) + ") has " + std::to_string(rows[r].positions);
    }
    // Counting goes on after the naming has stopped, which gives the "more" at the end: 5 odd rows
    // are 3 named "and 2 more".
    odd += 1;
  }
  if (odd > kNamed) named += " and " + std::to_string(odd - kNamed) + " more";
  return "rows of unequal length: most have " + std::to_string(usual) + " positions, " + named +
         "; short rows are padded with missing cells";
}

}  // namespace

// Accepts blanks, a sign, digits with at most one point, an exponent and blanks again, and nothing
// else. "-.5", "5." and "1D+03" (the Fortran form of an exponent) pass; an empty text, ".", "1e",
// "1 2" and "nan" do not.
bool IsNumberText(std::string_view t) {
  std::size_t i = 0;
  auto blanks = [&] {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  };
  auto digits = [&] {
    const std::size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - start;
  };
  blanks();
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  // Digits before and after the point are added up, so either side may be empty but not both.
  std::size_t mantissa = digits();
  if (i < t.size() && t[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')) {
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  blanks();
  return i == t.size();
}

// Follows the file field by field and keeps no values, only how many each row has and which fields
// are not numbers. Rows are ended by a marker field, not by the end of a line, so a row may run
// over several lines and a line may hold several rows. Throws when the file cannot be opened.
RawShape ReadRawShape(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  RawShape shape;
  std::string line;
  std::size_t number = 0;
  bool ended = false;
  // The row being read: the line of its first field and the values it holds so far.
  std::size_t row_line = 0;
  int values = 0;
  bool open = false;
  while (!ended && std::getline(in, line)) {
    number += 1;
    // The byte 0x1A ends the data wherever it stands: what precedes it on its line is still read,
    // what follows is not.
    if (const std::size_t eof = line.find('\x1a'); eof != std::string::npos) {
      // Data ending at the start of a line leaves no field on it.
      if (eof == 0) break;
      line.resize(eof);
      ended = true;
    }
    while (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t start = 0;
    // `<=` lets the empty field after a last comma count: "1,2," has three fields, and an empty
    // line has one. After the last field `start` lies past the end and the loop stops.
    while (start <= line.size()) {
      std::size_t comma = line.find(',', start);
      if (comma == std::string::npos) comma = line.size();
      std::string_view field(line.data() + start, comma - start);
      start = comma + 1;
      // The markers are compared without the blanks that the field reader drops.
      std::string_view bare = field;
      while (!bare.empty() && (bare.front() == ' ' || bare.front() == '\t')) bare.remove_prefix(1);
      while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t')) bare.remove_suffix(1);
      if (!open) row_line = number;
      open = true;
      // This marker closes the row and takes no position itself. The next field, perhaps on the
      // same line, opens a new row.
      if (bare == "-57328") {
        shape.rows.push_back({row_line, values});
        values = 0;
        open = false;
        continue;
      }
      // Skipped without taking a position, so the values around it stay neighbours.
      if (bare == "-57312") continue;
      // The place is the one the field is about to take: after 2 closed rows and 4 values it is
      // row 3, position 5. The field counts as a value either way, or the places after it would
      // shift.
      if (bare != "-57296" && !IsNumberText(field)) {
        shape.fields.push_back({number, std::string(field),
                                SurveyPlace{static_cast<int>(shape.rows.size()) + 1, values + 1}});
      }
      values += 1;
    }
  }
  // A last row without its closing marker is kept if it has values.
  if (values > 0) shape.rows.push_back({row_line, values});
  return shape;
}

// Lists the bad fields first, in the order of the file, and then the padding row by row, so the
// result as a whole is not sorted by place.
std::vector<MarkedCell> MarkedCells(const RawShape& shape) {
  std::vector<MarkedCell> marked;
  int longest = 0;
  for (const RawRow& r : shape.rows) longest = std::max(longest, r.positions);
  for (const FieldProblem& f : shape.fields) {
    const bool empty = f.text.find_first_not_of(" \t") == std::string::npos;
    // A field past the rows the grid holds makes no cell.
    if (f.place && f.place->row <= static_cast<int>(shape.rows.size())) {
      marked.push_back({*f.place, empty ? "empty" : "not a number", f.line, f.text});
    }
  }
  for (std::size_t r = 0; r < shape.rows.size(); ++r) {
    for (int c = shape.rows[r].positions; c < longest; ++c) {
      marked.push_back({SurveyPlace{static_cast<int>(r) + 1, c + 1}, "padding", 0, ""});
    }
  }
  return marked;
}

// `in.grid` and `in.statistics` must not be null. The warnings come in a fixed order, from the
// file's text to the readings to the geometry, and the result is empty when there is nothing to
// tell.
std::vector<std::string> SurveyWarnings(const WarningInput& in) {
  std::vector<std::string> out;
  const SurveyGrid& g = *in.grid;
  const Statistics& s = *in.statistics;
  const std::string& f = in.file;

  if (!in.fields.empty()) {
    std::string lines;
    for (std::size_t i = 0; i < in.fields.size() && i < kNamed; ++i) {
      const std::string& text = in.fields[i].text;
      const bool empty = text.find_first_not_of(" \t") == std::string::npos;
      // The text comes straight from the file, so it is cut to 12 bytes and passed through
      // Printable before it enters a message.
      lines += (i ? ", " : "") + std::to_string(in.fields[i].line) +
               (empty ? " (empty)" : " ('" + Printable(text.substr(0, 12)) + "')");
    }
    if (in.fields.size() > kNamed)
      lines += " and " + std::to_string(in.fields.size() - kNamed) + " more";
    out.push_back(f + ": " + Plural(in.fields.size(), "field is", "fields are") +
                  " not a number but read as one, line " + lines);
  }
  if (const std::string rows = UnequalRows(in.rows); !rows.empty()) out.push_back(f + ": " + rows);
  if (g.not_finite > 0) {
    out.push_back(f + ": " + Plural(g.not_finite, "cell holds", "cells hold") +
                  " no finite reading (infinite, NaN or beyond a single) and " +
                  (g.not_finite == 1 ? "is" : "are") + " counted as missing");
  }
  if (s.readings == 0) {
    out.push_back(f + ": the survey has no readings");
  } else if (s.readings == 1) {
    out.push_back(f + ": the survey has a single reading");
  }
  if (s.readings > 0) {
    if (in.doubt.whole == DoubtfulSurvey::kVolts) {
      out.push_back(f +
                    ": every reading is below 5 in magnitude: probably volts, not mV "
                    "(--volts multiplies them by 1000); not classified");
    } else if (in.doubt.whole == DoubtfulSurvey::kReversed) {
      out.push_back(f + ": every reading is positive: the leads may be reversed; not classified");
    }
    const double high = in.doubt.most_positive;
    const double low = in.doubt.most_negative;
    struct Beyond {
      std::string where;
      std::size_t count = 0;
    } above, below;
    // In the survey file's order, so that "first" means first in the survey.
    for (int row = 0; row < g.ny; ++row) {
      for (int column = 0; column < g.nx; ++column) {
        const double v = g.At(column, row);
        // The limits themselves still belong to the classified range: a reading equal to either is
        // not reported. Missing cells are passed over.
        if (std::isnan(v) || (v <= high && v >= low)) continue;
        Beyond& b = v > high ? above : below;
        if (b.count < kNamed) {
          b.where +=
              (b.count ? "; " : "") + PlaceText(SurveyPlaceOf(column, row)) + " (" + Mv(v) + ")";
        }
        b.count += 1;
      }
    }
    for (const auto& [b, side, limit] :
         {std::tuple{&above, "more positive", high}, std::tuple{&below, "more negative", low}}) {
      // A side without readings gives no warning. With 5 beyond a limit the text says 5 and "first
      // at" with three places; with 3 or fewer it says "at" and names them all.
      if (b->count == 0) continue;
      out.push_back(f + ": " + Plural(b->count, "reading", "readings") + " " + side + " than " +
                    Mv(limit) + ", " + (b->count > kNamed ? "first at " : "at ") + b->where +
                    ", not classified");
    }
  }
  if (!in.geometry_note.empty()) out.push_back(f + ": " + in.geometry_note);
  return out;
}

}  // namespace halfcell::report

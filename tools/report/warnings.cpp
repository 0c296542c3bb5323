#include "tools/report/warnings.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "tools/report/printable.h"
#include "tools/report/survey_place.h"

namespace halfcell::report {
namespace {

// At most this many positions or lines are named in one warning; the count says the rest.
constexpr std::size_t kNamed = 3;

std::string Mv(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.0f mV", v);
  return text;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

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

std::vector<FieldProblem> RawFieldProblems(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<FieldProblem> problems;
  std::string line;
  std::size_t number = 0;
  bool ended = false;
  while (!ended && std::getline(in, line)) {
    number += 1;
    if (const std::size_t eof = line.find('\x1a'); eof != std::string::npos) {
      line.resize(eof);
      ended = true;
    }
    while (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t start = 0;
    while (start <= line.size()) {
      std::size_t comma = line.find(',', start);
      if (comma == std::string::npos) comma = line.size();
      const std::string field = line.substr(start, comma - start);
      const bool blank = field.find_first_not_of(" \t") == std::string::npos;
      if (!blank && !IsNumberText(field)) problems.push_back({number, field});
      start = comma + 1;
    }
  }
  return problems;
}

std::vector<std::string> SurveyWarnings(const WarningInput& in) {
  std::vector<std::string> out;
  const SurveyGrid& g = *in.grid;
  const Statistics& s = *in.statistics;
  const std::string& f = in.file;

  if (!in.fields.empty()) {
    std::string lines;
    for (std::size_t i = 0; i < in.fields.size() && i < kNamed; ++i) {
      lines += (i ? ", " : "") + std::to_string(in.fields[i].line) + " ('" +
               Printable(in.fields[i].text.substr(0, 12)) + "')";
    }
    if (in.fields.size() > kNamed)
      lines += " and " + std::to_string(in.fields.size() - kNamed) + " more";
    out.push_back(f + ": " + Plural(in.fields.size(), "field is", "fields are") +
                  " not a number but read as one, line " + lines);
  }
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

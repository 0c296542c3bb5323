#include "tools/report/judge/warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <istream>
#include <map>
#include <string_view>
#include <tuple>

#include "grid/tokens.h"
#include "ground/errors.h"
#include "textrec/field_reader.h"
#include "textrec/value.h"
#include "tools/report/read/printable.h"
#include "tools/report/read/report_error.h"
#include "tools/report/read/survey_place.h"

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

// "rows of unequal length: ..." naming the rows whose length is not the commonest (the
// longest of those most common), or empty when all rows are alike.
// The commonest length of the rows, the longest of those most common.
int UsualLength(const std::vector<RawRow>& rows) {
  std::map<int, std::size_t> lengths;
  for (const RawRow& r : rows) lengths[r.positions] += 1;
  int usual = 0;
  std::size_t most = 0;
  for (const auto& [length, count] : lengths) {
    if (count >= most) {
      usual = length;
      most = count;
    }
  }
  return usual;
}

std::string UnequalRows(const std::vector<RawRow>& rows) {
  if (std::all_of(rows.begin(), rows.end(),
                  [&](const RawRow& r) { return r.positions == rows.front().positions; })) {
    return "";
  }
  const int usual = UsualLength(rows);
  std::string named;
  std::size_t odd = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].positions == usual) continue;
    if (odd < kNamed) {
      named += (odd ? "; row " : "row ") + std::to_string(r + 1) + " (line " +
               std::to_string(rows[r].line) + ") has " + std::to_string(rows[r].positions);
    }
    odd += 1;
  }
  if (odd > kNamed) named += " and " + std::to_string(odd - kNamed) + " more";
  const bool longer =
      std::any_of(rows.begin(), rows.end(), [&](const RawRow& r) { return r.positions > usual; });
  return "rows of unequal length: most have " + std::to_string(usual) + " positions, " + named +
         "; short rows are padded with missing cells" +
         (longer ? ", readings past position " + std::to_string(usual) + " are not classified"
                 : "");
}

// The fields read as numbers that are none, by their lines; empty where there are none.
std::string FieldsWarning(const WarningInput& in) {
  if (in.fields.empty()) return "";
  std::string lines;
  for (std::size_t i = 0; i < in.fields.size() && i < kNamed; ++i) {
    const std::string& text = in.fields[i].text;
    const bool empty = text.find_first_not_of(" \t") == std::string::npos;
    lines += (i ? ", " : "") + std::to_string(in.fields[i].line) +
             (empty ? " (empty)" : " ('" + Printable(text.substr(0, 12)) + "')");
  }
  if (in.fields.size() > kNamed)
    lines += " and " + std::to_string(in.fields.size() - kNamed) + " more";
  return in.file + ": " + Plural(in.fields.size(), "field is", "fields are") +
         " not a number but read as one, line " + lines + "; not classified";
}

// The readings beyond the doubt rule's bounds on one side: how many, and the first few.
struct Beyond {
  std::string where;
  std::size_t count = 0;
};

// Where the survey as a whole is doubtful, and each reading beyond the rule's bounds.
void AddDoubtWarnings(const WarningInput& in, std::vector<std::string>& out) {
  const SurveyGrid& g = *in.grid;
  const std::string& f = in.file;
  if (in.doubt.whole == DoubtfulSurvey::kVolts) {
    out.push_back(f +
                  ": every reading is below 5 in magnitude: probably volts, not mV "
                  "(--volts multiplies them by 1000); not classified");
  } else if (in.doubt.whole == DoubtfulSurvey::kReversed) {
    out.push_back(f + ": every reading is positive: the leads may be reversed; not classified");
  }
  const double high = in.doubt.most_positive;
  const double low = in.doubt.most_negative;
  Beyond above, below;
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

namespace {

// The survey's bytes for the field reader, from a stream of the file.
class StreamSource : public ByteSource {
 public:
  explicit StreamSource(std::istream& in) : in_(in) {}
  std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) override {
    in_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(capacity));
    return static_cast<std::size_t>(in_.gcount());
  }

 private:
  std::istream& in_;
};

// The line that a byte of the file is on, for offsets that never go back. A line ends where
// the field reader ends one: at a LF, and at a CR that no LF follows or precedes (a LF CR is
// one end; a CR CR LF two, as it makes an empty field between them).
class LineCounter {
 public:
  explicit LineCounter(std::istream& in) : in_(*in.rdbuf()) {}
  std::size_t LineAt(std::uint64_t offset) {
    for (; at_ < offset; ++at_) {
      const int c = in_.sbumpc();
      if (c == std::char_traits<char>::eof()) break;
      if (c == '\n') {
        line_ += 1;
      } else if (c == '\r' && previous_ != '\n') {
        if (in_.sgetc() != '\n') line_ += 1;
      }
      previous_ = c;
    }
    return line_;
  }

 private:
  std::streambuf& in_;
  std::uint64_t at_ = 0;
  std::size_t line_ = 1;
  int previous_ = 0;
};

}  // namespace

RawShape ReadRawShape(const std::string& path) {
  std::ifstream data(path, std::ios::binary);
  std::ifstream lines(path, std::ios::binary);
  if (!data || !lines) throw ReportError("cannot read " + path);
  RawShape shape;
  StreamSource source(data);
  // The conversion's own reader, so that a field here is the field that made the cell: a
  // quoted comma does not split it, a LF alone does not end it, a bare CR does.
  FieldReader reader(source);
  LineCounter counter(lines);
  std::string storage;
  // The row being read: the line of its first field and its positions so far.
  std::size_t row_line = 0;
  int positions = 0;
  bool open = false;
  try {
    while (!AtEnd(reader)) {
      const std::size_t line = counter.LineAt(reader.Offset());
      const StreamedField field = StreamTextField(reader, storage, kLongestValueText);
      const std::string_view token = field.start;
      const TokenKind kind = KindOf(token);
      if (kind == TokenKind::kEndOfSurvey) continue;
      if (!open) row_line = line;
      open = true;
      if (kind == TokenKind::kEndOfRow) {
        shape.rows.push_back({row_line, positions});
        positions = 0;
        open = false;
        continue;
      }
      if (kind == TokenKind::kReading && (field.length != token.size() || !IsNumberText(token))) {
        shape.fields.push_back(
            {line, std::string(token),
             SurveyPlace{static_cast<int>(shape.rows.size()) + 1, positions + 1}});
      }
      positions += 1;
    }
  } catch (const Failure& failure) {
    throw ReportError("cannot read " + path + ": " + std::string(ErrorMessageText(failure.number)));
  }
  if (open) shape.rows.push_back({row_line, positions});
  return shape;
}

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
  // A row longer than most holds readings where the other rows have none, from a field split
  // in two or a reading too many: where they belong is not known.
  const int usual = UsualLength(shape.rows);
  for (std::size_t r = 0; r < shape.rows.size(); ++r) {
    for (int c = usual; c < shape.rows[r].positions; ++c) {
      marked.push_back({SurveyPlace{static_cast<int>(r) + 1, c + 1}, "longer row", 0, ""});
    }
    for (int c = shape.rows[r].positions; c < longest; ++c) {
      marked.push_back({SurveyPlace{static_cast<int>(r) + 1, c + 1}, "padding", 0, ""});
    }
  }
  return marked;
}

std::vector<std::string> SurveyWarnings(const WarningInput& in) {
  std::vector<std::string> out;
  const SurveyGrid& g = *in.grid;
  const Statistics& s = *in.statistics;
  const std::string& f = in.file;

  if (std::string fields = FieldsWarning(in); !fields.empty()) out.push_back(std::move(fields));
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
  if (s.readings > 0) AddDoubtWarnings(in, out);
  if (!in.geometry_note.empty()) out.push_back(f + ": " + in.geometry_note);
  return out;
}

}  // namespace halfcell::report

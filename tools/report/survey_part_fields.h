// The one list of fields of a survey's part, for survey_part.cpp only: the writer and the
// reader of its bytes, each kind of member's list declared (defined there), and the lists of
// numbers, texts, optionals, vectors and arrays that the members' lists are made of.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tools/report/judge/gradients.h"
#include "tools/report/judge/populations.h"
#include "tools/report/survey_part.h"

namespace halfcell::report::part_fields {

// One list of fields serves both ways: Field(io, x) writes x with a Writer and reads it with a
// Reader, so that the two cannot drift apart. Numbers go as their bytes: both ends are one
// program on one machine, forked.
class Writer {
 public:
  template <typename T>
  bool Raw(T& value) {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return true;
  }
  bool Text(std::string& text) {
    std::uint64_t n = text.size();
    Raw(n);
    bytes_ += text;
    return true;
  }
  static bool Holds(std::uint64_t) { return true; }
  // What was written, taken out of the writer.
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  template <typename T>
  bool Raw(T& value) {
    if (rest_.size() < sizeof value) return false;
    std::memcpy(&value, rest_.data(), sizeof value);
    rest_.remove_prefix(sizeof value);
    return true;
  }
  bool Text(std::string& text) {
    std::uint64_t n = 0;
    if (!Raw(n) || n > rest_.size()) return false;
    text.assign(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return true;
  }
  // Whether `n` elements, each at least a byte, can still follow: a count that could not is
  // no part of ours, and is never made room for.
  bool Holds(std::uint64_t n) const { return n <= rest_.size(); }
  bool AtEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// Each kind of member's list, below; declared first, so that the lists may nest in any order.
template <typename Io>
bool Field(Io& io, Spread& value);
template <typename Io>
bool Field(Io& io, Statistics& value);
template <typename Io>
bool Field(Io& io, OverviewRow& value);
template <typename Io>
bool Field(Io& io, HeaderRanges& value);
template <typename Io>
bool Field(Io& io, SurveyGrid& value);
template <typename Io>
bool Field(Io& io, DoubtRule& value);
template <typename Io>
bool Field(Io& io, SurveyFacts& value);
template <typename Io>
bool Field(Io& io, GridGeometry& value);
template <typename Io>
bool Field(Io& io, CumulativePoint& value);
template <typename Io>
bool Field(Io& io, Histogram& value);
template <typename Io>
bool Field(Io& io, ContourLine& value);
template <typename Io>
bool Field(Io& io, PlacedReading& value);
template <typename Io>
bool Field(Io& io, Thresholds& value);
template <typename Io>
bool Field(Io& io, SurveyPage::Label& value);
template <typename Io>
bool Field(Io& io, SurveyPage::Mark& value);
template <typename Io>
bool Field(Io& io, ColourScale& value);
template <typename Io>
bool Field(Io& io, PageFooter& value);
template <typename Io>
bool Field(Io& io, SurveyPage& value);
template <typename Io>
bool Field(Io& io, SurveyPlace& value);
template <typename Io>
bool Field(Io& io, MarkedCell& value);
template <typename Io>
bool Field(Io& io, Population& value);
template <typename Io>
bool Field(Io& io, StructurePotentials& value);
template <typename Io>
bool Field(Io& io, CellGradient& value);
template <typename Io>
bool Field(Io& io, FileStatistics& value);
template <typename Io>
bool Field(Io& io, PopulationFit& value);
template <typename Io>
bool Field(Io& io, Gradients& value);
template <typename Io>
bool Field(Io& io, Ring& value);
template <typename Io>
bool Field(Io& io, ZonePolygon& value);
template <typename Io>
bool Field(Io& io, Zone& value);
template <typename Io>
bool Field(Io& io, SurveyAnalysis& value);
template <typename Io>
bool Field(Io& io, SurveyPart& value);

template <typename Io, typename T,
          typename = std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>>
bool Field(Io& io, T& value) {
  return io.Raw(value);
}

template <typename Io>
bool Field(Io& io, bool& value) {
  std::uint8_t byte = value ? 1 : 0;
  if (!io.Raw(byte) || byte > 1) return false;
  value = byte == 1;
  return true;
}

template <typename Io>
bool Field(Io& io, std::string& text) {
  return io.Text(text);
}

template <typename Io, typename T>
bool Field(Io& io, std::optional<T>& value) {
  bool given = value.has_value();
  if (!Field(io, given)) return false;
  if (!given) {
    value.reset();
    return true;
  }
  if (!value) value.emplace();
  return Field(io, *value);
}

template <typename Io, typename T>
bool Field(Io& io, std::vector<T>& values) {
  std::uint64_t n = values.size();
  if (!io.Raw(n) || !io.Holds(n)) return false;
  values.resize(static_cast<std::size_t>(n));
  for (T& value : values) {
    if (!Field(io, value)) return false;
  }
  return true;
}

template <typename Io, typename T, std::size_t N>
bool Field(Io& io, std::array<T, N>& values) {
  for (T& value : values) {
    if (!Field(io, value)) return false;
  }
  return true;
}

template <typename Io, typename... T>
bool All(Io& io, T&... fields) {
  return (Field(io, fields) && ...);
}

}  // namespace halfcell::report::part_fields

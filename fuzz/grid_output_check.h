// The shape that every finished conversion leaves in <base>.grd and <base>.dat, checked from
// the bytes alone: the conversion target and the splitter target both hold their output to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "grid/records.h"
#include "textrec/number_text.h"
#include "textrec/value.h"

namespace halfcell::fuzz {

// Lines ended by CR LF; a file whose last bytes are not CR LF breaks the property.
inline std::vector<std::string> CrLfLines(const std::string& bytes, const std::string& what) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    FUZZ_REQUIRE(end != std::string::npos, what + " ends without CR LF");
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The blank-separated items of a line, with the column where each starts.
struct Item {
  std::string text;
  std::size_t column;
};
inline std::vector<Item> Items(std::string_view line) {
  std::vector<Item> items;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    items.push_back({std::string(line.substr(start, i - start)), start});
  }
  return items;
}

inline std::string Trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A .grd holds "DSAA", "nx ny", the x, y and value ranges, then one line per grid row (the
// survey's last row first), each of nx number items followed by one CR: 5 + ny lines in all,
// every one ended by CR LF. The .dat holds one line per cell in the same order, with X, Y and,
// unless the cell is blank, the value, each item in its own 14-column zone.
inline void CheckGridOutput(const std::string& grd, const std::string& dat,
                            const std::string& what) {
  const std::vector<std::string> lines = CrLfLines(grd, what + ".grd");
  FUZZ_REQUIRE(lines.size() >= 5, what + ".grd has no full header");
  FUZZ_REQUIRE(lines[0] == "DSAA", what + ".grd line 1 " + Shown(lines[0]));
  const std::vector<Item> size_items = Items(lines[1]);
  FUZZ_REQUIRE(size_items.size() == 2, what + ".grd line 2 " + Shown(lines[1]));
  const float nx_value = StoreSingle(ValueOf(size_items[0].text));
  const float ny_value = StoreSingle(ValueOf(size_items[1].text));
  FUZZ_REQUIRE(lines[1] == NumberText(nx_value) + " " + NumberText(ny_value) + " ",
               what + ".grd line 2 " + Shown(lines[1]));
  const long nx = static_cast<long>(nx_value);
  const long ny = static_cast<long>(ny_value);
  FUZZ_REQUIRE(nx >= 0 && ny >= 0 && nx == nx_value && ny == ny_value, Shown(lines[1]));
  FUZZ_REQUIRE((nx + 1) * (ny + 1) <= kGridCellLimit, Shown(lines[1]));
  FUZZ_REQUIRE(
      static_cast<long>(lines.size()) == 5 + ny,
      what + ".grd has " + std::to_string(lines.size()) + " lines for ny " + std::to_string(ny));
  FUZZ_REQUIRE(lines[2] == Trimmed("0" + NumberText(static_cast<float>(nx - 1))),
               what + ".grd x range " + Shown(lines[2]));
  FUZZ_REQUIRE(lines[3] == Trimmed("0" + NumberText(static_cast<float>(ny - 1))),
               what + ".grd y range " + Shown(lines[3]));
  const std::vector<Item> range = Items(lines[4]);
  FUZZ_REQUIRE(range.size() == 2, what + ".grd value range " + Shown(lines[4]));
  const float minimum = StoreSingle(ValueOf(range[0].text));
  const float maximum = StoreSingle(ValueOf(range[1].text));

  const std::string blank = Trimmed(NumberText(BlankValue()));
  std::vector<std::vector<std::string>> rows;
  for (long y = 0; y < ny; ++y) {
    const std::string& row = lines[5 + y];
    FUZZ_REQUIRE(!row.empty() && row.back() == '\r', what + ".grd row without its CR");
    const std::vector<Item> items = Items(std::string_view(row).substr(0, row.size() - 1));
    FUZZ_REQUIRE(static_cast<long>(items.size()) == nx,
                 what + ".grd row " + Shown(row) + " for nx " + std::to_string(nx));
    rows.emplace_back();
    std::string rebuilt;
    for (const Item& item : items) {
      const float value = StoreSingle(ValueOf(item.text));
      rebuilt += NumberText(value) + " ";
      if (item.text != blank) {
        FUZZ_REQUIRE(value >= minimum && value <= maximum,
                     what + ".grd cell " + item.text + " outside " + Shown(lines[4]));
      }
      rows.back().push_back(item.text);
    }
    FUZZ_REQUIRE(rebuilt + "\r" == row, what + ".grd row is not number items " + Shown(row));
  }

  const std::vector<std::string> xyz = CrLfLines(dat, what + ".dat");
  FUZZ_REQUIRE(static_cast<long>(xyz.size()) == nx * ny,
               what + ".dat has " + std::to_string(xyz.size()) + " lines for " +
                   std::to_string(nx) + " x " + std::to_string(ny));
  for (std::size_t k = 0; k < xyz.size(); ++k) {
    const long x = static_cast<long>(k) % nx;
    const long y = static_cast<long>(k) / nx;
    const std::vector<Item> items = Items(xyz[k]);
    const std::string& cell = rows[y][x];
    // A blank cell has no value item; a reading next to the blank value may print like it.
    const std::size_t expected = items.size() == 2 && cell == blank ? 2 : 3;
    FUZZ_REQUIRE(items.size() == expected,
                 what + ".dat line " + Shown(xyz[k]) + " for cell " + cell);
    FUZZ_REQUIRE(xyz[k].back() == ' ', what + ".dat line " + Shown(xyz[k]));
    FUZZ_REQUIRE(items[0].text == Trimmed(NumberText(static_cast<float>(x))) &&
                     items[1].text == Trimmed(NumberText(static_cast<float>(y))),
                 what + ".dat line " + Shown(xyz[k]) + " at X " + std::to_string(x) + " Y " +
                     std::to_string(y));
    for (std::size_t i = 1; i < items.size(); ++i) {
      // Every item after the first stands in the next 14-column print zone (sign included).
      const std::size_t start = items[i].column - (items[i].text[0] == '-' ? 0 : 1);
      FUZZ_REQUIRE(start % 14 == 0, what + ".dat line " + Shown(xyz[k]) + " off its zones");
    }
    if (expected == 3) FUZZ_REQUIRE(items[2].text == cell, what + ".dat value " + Shown(xyz[k]));
  }
}

}  // namespace halfcell::fuzz

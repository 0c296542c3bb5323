// Where the cells of a grid lie, from its header's ranges and the options.
#include "tools/report/judge/geometry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace halfcell::report {
namespace {

// Steps are a range divided by one less than the cell count: "real" gives 7.5 / 3 = 2.5 and 5 / 2
// = 2.5. A single column has no x step, so it takes 4 / 2 = 2 from y. In "positions" the ranges
// merely count cells, so the given spacing of 0.5 applies and from_header stays false.
TEST(Geometry, TheHeaderGivesTheStepsAndASingleColumnOrRowTakesTheOthers) {
  const struct {
    const char* name;
    int nx, ny;
    std::optional<HeaderRanges> ranges;
    std::optional<double> spacing;
    // Listed as x0, y0, dx, dy, from_header.
    GridGeometry expected;
    const char* note;  // the start of the note, or "" for none
  } cases[] = {
      {"positions", 4, 3, HeaderRanges{0, 3, 0, 2}, 0.5, {0, 0, 0.5, 0.5, false}, ""},
      {"no header", 4, 3, std::nullopt, std::nullopt, {0, 0, 1, 1, false}, ""},
      {"real", 4, 3, HeaderRanges{100, 107.5, 20, 25}, std::nullopt, {100, 20, 2.5, 2.5, true}, ""},
      {"column", 1, 3, HeaderRanges{5, 5, 10, 14}, std::nullopt, {5, 10, 2, 2, true}, ""},
      {"row", 3, 1, HeaderRanges{0, 6, 7, 7}, std::nullopt, {0, 7, 3, 3, true}, ""},
      {"column against --spacing", 1, 3, HeaderRanges{5, 5, 10, 14}, 2.0, {5, 10, 2, 2, true}, ""},
      {"one cell",
       1,
       1,
       HeaderRanges{5, 5, 5, 5},
       std::nullopt,
       {0, 0, 1, 1, false},
       "the header's x and y ranges (5 to 5, 5 to 5) give no spacing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GeometryChoice choice =
        GeometryOf(c.nx, c.ny, c.ranges, c.spacing, std::nullopt, std::nullopt);
    const GridGeometry& g = choice.geometry;
    EXPECT_DOUBLE_EQ(g.x0, c.expected.x0);
    EXPECT_DOUBLE_EQ(g.y0, c.expected.y0);
    EXPECT_DOUBLE_EQ(g.dx, c.expected.dx);
    EXPECT_DOUBLE_EQ(g.dy, c.expected.dy);
    EXPECT_EQ(g.from_header, c.expected.from_header);
    EXPECT_EQ(choice.note.substr(0, std::string(c.note).size()), c.note) << choice.note;
    // An empty expected prefix matches whatever the note says, so this separate check is what
    // catches an unexpected note, or a missing one.
    EXPECT_EQ(choice.note.empty(), *c.note == '\0') << choice.note;
  }
}

}  // namespace
}  // namespace halfcell::report

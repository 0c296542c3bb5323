/*
 * Builds what one survey contributes to a report and turns it, or a survey's whole outcome, into
 * bytes and back. PartOf makes the page while the survey is whole and then takes the grids and the
 * analysis out of it; PageOf joins page, cells and analysis again for drawing. Encoding and
 * decoding run through the same Field overloads, where the order of a type's members is the order
 * of its bytes and the first failure ends the walk. Some lists also check that sizes agree, so
 * that a decoded grid has the cells its dimensions call for.
 */
#include "tools/report/survey_part.h"

#include <utility>

#include "tools/report/judge/gradients.h"
#include "tools/report/judge/populations.h"
#include "tools/report/survey_page.h"
#include "tools/report/survey_part_fields.h"

namespace halfcell::report {
namespace part_fields {

// A new member of any of these needs its place in the lists below, or a page drawn from a
// worker's part would silently lack it: their sizes (on 64-bit Linux) make the build say so.
static_assert(sizeof(void*) != 8 || sizeof(SurveyPage) == 1264, "a member of SurveyPage");
// Where pointers are not 8 bytes the first operand is true and the check passes unasked, as these
// sizes belong to the 64-bit layout.
static_assert(sizeof(void*) != 8 || sizeof(OverviewRow) == 472, "a member of OverviewRow");
static_assert(sizeof(void*) != 8 || sizeof(Statistics) == 288, "a member of Statistics");
static_assert(sizeof(void*) != 8 || sizeof(SurveyGrid) == 80, "a member of SurveyGrid");
static_assert(sizeof(void*) != 8 || sizeof(DoubtRule) == 24, "a member of DoubtRule");
static_assert(sizeof(void*) != 8 || sizeof(SurveyFacts) == 200, "a member of SurveyFacts");
static_assert(sizeof(void*) != 8 || sizeof(GridGeometry) == 40, "a member of GridGeometry");
static_assert(sizeof(void*) != 8 || sizeof(Histogram) == 56, "a member of Histogram");
static_assert(sizeof(void*) != 8 || sizeof(SurveyPage::Label) == 72, "a member of a label");
static_assert(sizeof(void*) != 8 || sizeof(SurveyAnalysis) == 400, "a member of SurveyAnalysis");
static_assert(sizeof(void*) != 8 || sizeof(PopulationFit) == 144, "a member of PopulationFit");
static_assert(sizeof(void*) != 8 || sizeof(FileStatistics) == 776, "a member of FileStatistics");
static_assert(sizeof(void*) != 8 || sizeof(MarkedCell) == 80, "a member of MarkedCell");
static_assert(sizeof(void*) != 8 || sizeof(CellGradient) == 24, "a member of CellGradient");
static_assert(sizeof(void*) != 8 || sizeof(Population) == 24, "a member of Population");
static_assert(sizeof(void*) != 8 || sizeof(StructurePotentials) == 24,
              "a member of the potentials");

template <typename Io>
bool Field(Io& io, Spread& s) {
  return All(io, s.readings, s.minimum, s.maximum, s.mean, s.median, s.std_dev);
}

template <typename Io>
bool Field(Io& io, Statistics& s) {
  return All(io, s.readings, s.missing, s.minimum, s.maximum, s.mean, s.median, s.std_dev, s.shares,
             s.counts, s.not_classified, s.classified_minimum, s.classified_maximum, s.block,
             s.with_doubtful);
}

template <typename Io>
bool Field(Io& io, OverviewRow& r) {
  return All(io, r.name, r.structure, r.element, r.statistics, r.warnings, r.settings, r.areas);
}

template <typename Io>
bool Field(Io& io, HeaderRanges& r) {
  return All(io, r.xmin, r.xmax, r.ymin, r.ymax);
}

// The cells must fill the grid exactly: nx = 3 and ny = 2 need 6 of them, and 5 or 7 fail the
// whole decode. A negative dimension is raised to 0 before the cast, which would otherwise turn it
// into a huge unsigned number, so such a grid passes only without cells.
template <typename Io>
bool Field(Io& io, SurveyGrid& g) {
  return All(io, g.nx, g.ny, g.cells, g.ranges, g.not_finite) &&
         (g.cells.size() == static_cast<std::size_t>(std::max(g.nx, 0)) *
                                static_cast<std::size_t>(std::max(g.ny, 0)));
}

template <typename Io>
bool Field(Io& io, DoubtRule& d) {
  return All(io, d.whole, d.most_positive, d.most_negative);
}

template <typename Io>
bool Field(Io& io, SurveyFacts& f) {
  return All(io, f.structure, f.element, f.date, f.operator_name, f.notes);
}

template <typename Io>
bool Field(Io& io, GridGeometry& g) {
  return All(io, g.x0, g.y0, g.dx, g.dy, g.from_header);
}

template <typename Io>
bool Field(Io& io, CumulativePoint& p) {
  return All(io, p.potential, p.percent);
}

template <typename Io>
bool Field(Io& io, Histogram& h) {
  return All(io, h.width, h.edges, h.counts);
}

// A point of the line is x[i] with y[i], so lists of different lengths are refused here and no
// later loop over the points has to check.
template <typename Io>
bool Field(Io& io, ContourLine& c) {
  return All(io, c.level, c.x, c.y) && c.x.size() == c.y.size();
}

template <typename Io>
bool Field(Io& io, PlacedReading& p) {
  return All(io, p.value, p.column, p.row);
}

template <typename Io>
bool Field(Io& io, Thresholds& t) {
  return All(io, t.positive, t.negative);
}

template <typename Io>
bool Field(Io& io, SurveyPage::Label& l) {
  return All(io, l.column, l.row, l.width, l.height, l.text, l.threshold);
}

template <typename Io>
bool Field(Io& io, SurveyPage::Mark& m) {
  return All(io, m.column, m.row);
}

// The ends are reached through low() and high() and set only by the constructor, so they travel in
// two locals. A reader overwrites both and the scale is made anew from them; if either is cut
// short, the scale stays as it was.
template <typename Io>
bool Field(Io& io, ColourScale& s) {
  double low = s.low();
  double high = s.high();
  if (!All(io, low, high)) return false;
  s = ColourScale(low, high);
  return true;
}

template <typename Io>
bool Field(Io& io, PageFooter& f) {
  return All(io, f.tool, f.number, f.count);
}

template <typename Io>
bool Field(Io& io, PopulationFit& f) {
  return All(io, f.populations, f.potentials, f.uncertainty, f.bic_one, f.bic_two, f.why_one);
}

template <typename Io>
bool Field(Io& io, Gradients& g) {
  return All(io, g.steepest, g.largest);
}

// As with a contour line, each x needs its y.
template <typename Io>
bool Field(Io& io, Ring& r) {
  return All(io, r.x, r.y) && r.x.size() == r.y.size();
}

template <typename Io>
bool Field(Io& io, ZonePolygon& p) {
  return All(io, p.outer, p.holes);
}

template <typename Io>
bool Field(Io& io, Zone& z) {
  return All(io, z.polygons, z.area);
}

template <typename Io>
bool Field(Io& io, SurveyAnalysis& a) {
  return All(io, a.fit, a.fitted_together, a.percentiles, a.gradients, a.areas, a.cell_area,
             a.repair_below, a.repair_margin, a.repair);
}

// Every member but `grid` and `analysis`, which the part holds as `drawn` and `analysis`.
template <typename Io>
bool Field(Io& io, SurveyPage& p) {
  // The two pointers stay out because an address in a worker's memory means nothing to the process
  // that decodes the part. `footer` does travel, although PageOf replaces it.
  return All(io, p.name, p.file_date, p.facts, p.electrode, p.class_cells, p.survey_nx, p.survey_ny,
             p.geometry, p.statistics, p.cumulative, p.histogram, p.contours, p.worst, p.interval,
             p.thresholds, p.thresholds_origin, p.units, p.settings_note, p.contour_note,
             p.contour_thinned, p.labels, p.marks, p.marks_note, p.dense_lines, p.scale,
             p.beyond_low, p.beyond_high, p.auto_scale, p.colours, p.probability, p.warnings,
             p.map_note, p.footer, p.interpretation, p.fitted_together, p.structure_in_force,
             p.interpretation_footer);
}

template <typename Io>
bool Field(Io& io, SurveyPlace& p) {
  return All(io, p.row, p.column);
}

template <typename Io>
bool Field(Io& io, MarkedCell& m) {
  return All(io, m.place, m.why, m.line, m.text);
}

template <typename Io>
bool Field(Io& io, Population& p) {
  return All(io, p.mean, p.std_dev, p.share);
}

template <typename Io>
bool Field(Io& io, StructurePotentials& p) {
  return All(io, p.equal, p.active_90, p.active_10);
}

template <typename Io>
bool Field(Io& io, CellGradient& g) {
  return All(io, g.value, g.column_a, g.row_a, g.column_b, g.row_b);
}

template <typename Io>
bool Field(Io& io, FileStatistics& f) {
  return All(io, f.file, f.read, f.nx, f.ny, f.statistics, f.electrode, f.thresholds, f.spacing_x,
             f.spacing_y, f.origin_x, f.origin_y, f.units, f.from_sidecar, f.warnings, f.marked,
             f.error, f.populations, f.structure, f.structure_uncertainty, f.structure_in_force,
             f.percentiles, f.gradient, f.areas, f.repair_area, f.repair_below, f.repair_margin);
}

template <typename Io>
bool Field(Io& io, SurveyPart& part) {
  return All(io, part.row, part.base, part.page, part.drawn, part.cells, part.doubt, part.marked,
             part.analysis);
}

}  // namespace part_fields

using part_fields::Field;
using part_fields::Reader;
using part_fields::Writer;

// Takes the survey apart: its drawn grid and analysis are moved out, and for HTML its own grid
// too, so the caller must not count on them afterwards. MakePage and RowOf therefore have to run
// before the first move. The page gets an empty footer for now, since PageOf sets the real one.
SurveyPart PartOf(Survey&& v, const Options& o) {
  SurveyPart part;
  part.page = MakePage(v, o, {});
  part.row = RowOf(v);
  part.base = v.loaded.base;
  part.drawn = std::move(v.drawn);
  if (o.format == PageFormat::kHtml) {
    // The mask has one entry per cell and becomes a list of the indices that are set: 0, 1, 0, 1
    // gives 1 and 3. The list comes out in ascending order.
    for (std::size_t i = 0; i < v.marked_mask.size(); ++i) {
      if (v.marked_mask[i]) part.marked.push_back(i);
    }
    part.cells = std::move(v.loaded.grid);
  }
  part.doubt = v.doubt;
  part.analysis = std::move(v.analysis);
  // The part will be moved, copied or sent as bytes, and a pointer kept through that could outlive
  // what it points to. Both stay null until PageOf sets them.
  part.page.grid = nullptr;
  part.page.analysis = nullptr;
  return part;
}

// The page is a copy, so the part is left unchanged and can give its page again with another
// footer. The cells and the analysis are not copied: the page points into `part`, which must
// therefore not be a temporary that ends before the page is drawn.
SurveyPage PageOf(const SurveyPart& part, const PageFooter& footer) {
  SurveyPage page = part.page;
  page.grid = &part.drawn;
  page.analysis = &part.analysis;
  page.footer = footer;
  return page;
}

// The result of Field is not looked at, as the writer itself cannot fail. Only a size check in a
// list can, and then the bytes end early; the reader meets the same check on the same values, so
// such a part decodes to nothing.
std::string EncodePart(const SurveyPart& part) {
  Writer w;
  // The writer only reads what it is given; one list of fields takes both ways.
  Field(w, const_cast<SurveyPart&>(part));
  return w.Take();
}

// Bytes left over after the last field count as a failure just like too few, since either way they
// were not written by this list. A half-filled part is dropped, never returned.
std::optional<SurveyPart> DecodePart(std::string_view bytes) {
  Reader r(bytes);
  SurveyPart part;
  if (!Field(r, part) || !r.AtEnd()) return std::nullopt;
  return part;
}

// The row goes first, then the optional part, led by one byte: 0 when there is none, and nothing
// follows it, or 1 and the fields of the part.
std::string EncodeOutcome(const SurveyOutcome& outcome) {
  Writer w;
  Field(w, const_cast<SurveyOutcome&>(outcome).row);
  Field(w, const_cast<SurveyOutcome&>(outcome).part);
  return w.Take();
}

// Reads in the order EncodeOutcome writes. A missing part is a valid outcome with `part` empty,
// whereas nullopt means that the bytes did not decode, so a caller must tell the two apart.
std::optional<SurveyOutcome> DecodeOutcome(std::string_view bytes) {
  Reader r(bytes);
  SurveyOutcome outcome;
  if (!Field(r, outcome.row) || !Field(r, outcome.part) || !r.AtEnd()) return std::nullopt;
  return outcome;
}

}  // namespace halfcell::report

// The interpretation page of a survey, element by element: the classified readings on a
// normal-probability axis with the fitted populations and their bend, the histogram with the
// weighted densities, the texts of the fit, the percentiles and the areas, and the gradient
// map with its scale and the largest gradients. Its facts come in with SurveyPage.
#pragma once

#include <cairo.h>

#include <array>
#include <string>
#include <vector>

#include "tools/report/draw/layout.h"
#include "tools/report/draw/page.h"

namespace halfcell::report::drawing {

struct InterpretationLayout {
  Rect probability, histogram;  // axes boxes
  Rect fit, numbers;            // text blocks
  Rect gradient_map, gradient_bar, gradients;
};
InterpretationLayout InterpretationPageLayout();

// The lines of the fit's block: populations, potentials with their uncertainty, or the one
// population.
std::vector<std::string> FitLines(const SurveyPage& page);
// "Repair outline: 1.88 m² more negative than -350 mV, cells grown by 0.5 m"
std::string RepairText(const SurveyPage& page);
// The two lines below the title: the thresholds of the classes, and what the populations were
// fitted to.
std::array<std::string, 2> InterpretationHeading(const SurveyPage& page);
// "10 %: -412    25 %: ...": the percentiles of the classified readings, in mV.
std::string PercentilesText(const SurveyPage& page);
// The names of the areas, in the order of SurveyAnalysis::areas.
inline constexpr const char* kAreaNames[] = {"corrosion unlikely", "uncertain", "corrosion likely",
                                             "not classified", "missing cells"};
// "0.125 m²": an area in the survey's units.
std::string AreaText(const SurveyPage& page, double area);

void DrawFittedProbability(cairo_t* cr, const SurveyPage& page, const Rect& box);
void DrawFittedHistogram(cairo_t* cr, const SurveyPage& page, const Rect& box);
void DrawGradientMap(cairo_t* cr, const SurveyPage& page, const Rect& area, const Rect& bar);
void DrawLargestGradients(cairo_t* cr, const SurveyPage& page, const Rect& r);
// The repair outline on the survey's map, `m` placing the survey's own cells. A ring smaller
// than kSmallestRepairRing points across is left out: its line would hide the very cells it
// rings, which the map's colours and marks show.
inline constexpr double kSmallestRepairRing = 6;
void DrawRepairOutline(cairo_t* cr, const SurveyPage& page, const MapPlacement& m);
bool RepairRingShown(const Ring& ring, const SurveyPage& page, const MapPlacement& m);
// The legend's sample of the outline's line, its text's baseline at y.
void DrawRepairSample(cairo_t* cr, double x, double y);

}  // namespace halfcell::report::drawing

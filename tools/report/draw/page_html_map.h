// The map of a survey's section of the HTML report: its cells (each an element, or for a
// large map an image of blocks with the readings in an array), the hatching of missing cells,
// the contour and threshold lines with their labels, the rings and the axes.
#pragma once

#include <string>

#include "tools/report/draw/page_html.h"

namespace halfcell::report::html {

// The map's frame, `id` the section's.
void AppendMap(std::string& out, const HtmlSurvey& s, const std::string& id);

}  // namespace halfcell::report::html

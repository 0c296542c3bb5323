// Cairo names an SVG's group after a count of every surface the process has made before, so
// that one drawing would come out differently after others, and with -j than without; the name
// is referred to nowhere, and is made the same for every drawing.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>

namespace halfcell::report {

// `svg` as Cairo wrote it, with its group named "surface1".
void WithOwnSurfaceId(std::string& svg);

// A drawing of `width` by `height` points as SVG text, its group named as above, appended to
// `svg`; what Cairo says of the drawing or of finishing it is returned.
cairo_status_t DrawSvg(double width, double height, const std::function<void(cairo_t*)>& draw,
                       std::string& svg);

}  // namespace halfcell::report

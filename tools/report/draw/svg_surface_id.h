// Cairo names an SVG's group after a count of every surface the process has made before, so
// that one drawing would come out differently after others, and with -j than without; the name
// is referred to nowhere, and is made the same for every drawing.
#pragma once

#include <string>

namespace halfcell::report {

// `svg` as Cairo wrote it, with its group named "surface1".
void WithOwnSurfaceId(std::string& svg);

}  // namespace halfcell::report

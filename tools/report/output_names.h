// Where a run's outputs go, and whether one of them would replace an input: the same file,
// or a name that differs only in letter case in the same directory (one file on a case-blind
// disk, and halfcell's rule). Looks at the file system but changes nothing in it.
#pragma once

#include <string>
#include <vector>

#include "tools/report/options.h"

namespace halfcell::report {

// ".pdf", ".svg" or ".png".
const char* Extension(PageFormat f);

// The report of a PDF run whose first survey's outputs go to `base`.
std::string PdfPath(const Options& o, const std::string& base);
// A survey's page of an SVG or PNG run.
std::string PagePath(const Options& o, const std::string& base);
// The interpretation page of an SVG or PNG run: "deck-interpretation.png" beside "deck.png".
std::string InterpretationPath(const std::string& page_path);
// A survey's GeoTIFF: beside -o where a report names one, beside the survey otherwise.
std::string GeoTiffPath(const Options& o, const std::string& base);

// The name an export's files start with: beside -o where a report names one, beside the
// survey otherwise, as the GeoTIFF.
std::string ExportBase(const Options& o, const std::string& base);

// The outputs of a run, in order.
std::vector<std::string> PlannedOutputs(const Options& o);

// The usage error for an output that is one of the inputs, or "".
std::string OutputOntoInput(const Options& o);

}  // namespace halfcell::report

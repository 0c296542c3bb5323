// The second half of a conversion: the grid work file read back into the grid, then the DSAA
// grid file <base>.grd and the XYZ file <base>.dat.
#pragma once

#include <string>

#include "grid/convert.h"
#include "grid/records.h"

namespace halfcell {

class ScratchFile;

// Whether a grid of these bounds (rounded to whole numbers) can be allocated: no bound is
// negative and (nx + 1) * (ny + 1) is within the cell limit. The first pass refuses a survey
// by the same rule that the read-back allocates by, so that the two never disagree.
bool GridFits(float nx, float ny);
// Raises 9 when the grid does not fit.
void AllocateGrid(float nx, float ny);

// Reads the work file back, writes <base>.grd and <base>.dat, removes the work file.
void WriteGridFiles(const std::string& base, ScratchFile& work, const StatusSink& status);

}  // namespace halfcell

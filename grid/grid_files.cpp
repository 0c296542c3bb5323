#include <cmath>
#include <string>

#include "grid/convert.h"
#include "grid/records.h"
#include "shell/errors.h"
#include "textrec/text_file.h"

namespace halfcell {

GridRecord Grid;

bool GridFits(float nx, float ny) {
  double columns = std::nearbyint(static_cast<double>(nx));
  double rows = std::nearbyint(static_cast<double>(ny));
  return columns >= 0 && rows >= 0 && (columns + 1) * (rows + 1) <= kGridCellLimit;
}

void AllocateGrid(float nx, float ny) {
  if (!GridFits(nx, ny)) Raise(err::kSubscriptOutOfRange);
  double columns = std::nearbyint(static_cast<double>(nx));
  double rows = std::nearbyint(static_cast<double>(ny));
  // The earlier conversion's grid is released before the new one is taken.
  Grid.cells.clear();
  Grid.cells.shrink_to_fit();
  Grid.nx = static_cast<int>(columns);
  Grid.ny = static_cast<int>(rows);
  Grid.cells.assign(static_cast<std::size_t>((Grid.nx + 1) * (Grid.ny + 1)), 0.0f);
}

namespace {

void ReadGridWorkFile(const std::string& name, std::string& x_range, std::string& y_range,
                      std::string& value_range) {
  InputFile work(name);
  float nx = ReadNumberField(work);
  float ny = ReadNumberField(work);
  x_range = ReadTextField(work);
  y_range = ReadTextField(work);
  value_range = ReadTextField(work);
  AllocateGrid(nx, ny);
  for (int y = 1; y <= Grid.ny; ++y) {
    for (int x = 1; x <= Grid.nx; ++x) Grid.At(x, y) = ReadNumberField(work);
  }
  work.Close();
}

void WriteGrid(const std::string& base, ScratchFile& work, const StatusSink& status) {
  auto show = [&](const std::string& line) {
    if (status) status(line);
  };
  std::string x_range, y_range, value_range;
  ReadGridWorkFile(work.Name(), x_range, y_range, value_range);

  float column = 0;  // X of the XYZ file
  float row = 0;     // Y of the XYZ file
  show("creating " + base + ".dat" + std::string(25, ' '));
  OutputFile xyz(base + ".dat");
  OutputFile grd(base + ".grd");
  PrintString(grd, "DSAA", Separator::kLineEnd);
  PrintNumber(grd, static_cast<float>(Grid.nx), Separator::kJoin);
  PrintNumber(grd, static_cast<float>(Grid.ny), Separator::kLineEnd);
  PrintString(grd, x_range, Separator::kLineEnd);
  PrintString(grd, y_range, Separator::kLineEnd);
  PrintString(grd, value_range, Separator::kLineEnd);

  const float blank = BlankValue();
  // The southern row comes first in a DSAA grid, and the survey's first row is its northern.
  for (int y = Grid.ny; y >= 1; --y) {
    for (int x = 1; x <= Grid.nx; ++x) {
      float value = Grid.At(x, y);
      PrintNumber(grd, value, Separator::kJoin);
      PrintNumber(xyz, column, Separator::kZone);
      if (value == blank) {
        PrintNumber(xyz, row, Separator::kLineEnd);
      } else {
        PrintNumber(xyz, row, Separator::kZone);
        PrintNumber(xyz, value, Separator::kLineEnd);
      }
      column += 1;
    }
    PrintString(grd, "\r", Separator::kLineEnd);
    column = 0;
    row += 1;
  }
  show("creating " + base + ".grd" + std::string(21, ' '));
  grd.Close();
  xyz.Close();
  work.Remove();
}

}  // namespace

void WriteGridFiles(const std::string& base, ScratchFile& work, const StatusSink& status) {
  StepScope step("WriteGridFiles");
  RaisingOutOfMemory([&] { WriteGrid(base, work, status); });
}

}  // namespace halfcell

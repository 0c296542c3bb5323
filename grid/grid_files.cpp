#include "grid/grid_files.h"

#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "grid/records.h"
#include "ground/errors.h"
#include "ground/failure.h"
#include "platform/files.h"
#include "platform/run_end.h"
#include "textrec/text_file.h"

namespace halfcell {

bool GridFits(float nx, float ny) {
  double columns = std::nearbyint(static_cast<double>(nx));
  double rows = std::nearbyint(static_cast<double>(ny));
  return columns >= 0 && rows >= 0 && (columns + 1) * (rows + 1) <= kGridCellLimit;
}

void AllocateGrid(float nx, float ny) {
  if (!GridFits(nx, ny)) Raise(err::kSubscriptOutOfRange);
  double columns = std::nearbyint(static_cast<double>(nx));
  double rows = std::nearbyint(static_cast<double>(ny));
  GridRecord& Grid = Conversion().Grid;
  // The earlier conversion's grid is released before the new one is taken.
  Grid.cells.clear();
  Grid.cells.shrink_to_fit();
  Grid.nx = static_cast<int>(columns);
  Grid.ny = static_cast<int>(rows);
  Grid.cells.assign(static_cast<std::size_t>(Grid.nx + 1) * static_cast<std::size_t>(Grid.ny + 1),
                    0.0f);
}

namespace {

// One room, filled again and again: the work file's lines can be far longer than the value
// rule reads, and a room of this size passes over them in fewer reads, with fewer lines cut
// by its end, while it still stays in the processor's cache between a read and the scan.
class ReadBackRoom : public BufferKeeper {
 public:
  std::span<std::uint8_t> NextBuffer() override {
    if (!room_) room_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBytes);
    return {room_.get(), kBytes};
  }

 private:
  static constexpr std::size_t kBytes = std::size_t{256} * 1024;
  std::unique_ptr<std::uint8_t[]> room_;
};

void ReadGridWorkFile(const std::string& name, std::string& x_range, std::string& y_range,
                      std::string& value_range) {
  ReadBackRoom room;
  InputFile work(name);
  work.KeepBuffersIn(room);
  float nx = ReadNumberField(work);
  float ny = ReadNumberField(work);
  x_range = ReadTextField(work);
  y_range = ReadTextField(work);
  value_range = ReadTextField(work);
  AllocateGrid(nx, ny);
  GridRecord& Grid = Conversion().Grid;
  for (int y = 1; y <= Grid.ny; ++y) {
    platform::CheckEndingSignal();
    for (int x = 1; x <= Grid.nx; ++x) Grid.At(x, y) = ReadNumberField(work);
  }
  work.Close();
}

void WriteGridHeader(OutputFile& grd, const GridRecord& Grid, const std::string& x_range,
                     const std::string& y_range, const std::string& value_range) {
  PrintString(grd, "DSAA", Separator::kLineEnd);
  PrintNumber(grd, static_cast<float>(Grid.nx), Separator::kJoin);
  PrintNumber(grd, static_cast<float>(Grid.ny), Separator::kLineEnd);
  PrintString(grd, x_range, Separator::kLineEnd);
  PrintString(grd, y_range, Separator::kLineEnd);
  PrintString(grd, value_range, Separator::kLineEnd);
}

// Every XYZ line starts with the X of its cell and the Y of its row, each a number item in a
// zone of its own (or, for a blank cell, Y ending the line): the X zones are laid out once,
// the Y forms once per row.
std::vector<PrintBuffer> XZones(int nx) {
  std::vector<PrintBuffer> x_zones(static_cast<std::size_t>(nx));
  float column = 0;  // X of the XYZ file
  for (PrintBuffer& zone : x_zones) {
    PrintNumber(zone, column, Separator::kZone);
    column += 1;
  }
  return x_zones;
}

// The grid's rows into the grid file and their cells into the XYZ file, each grid row and its
// XYZ lines laid out in memory and written in one piece.
void WriteGridRows(OutputFile& grd, OutputFile& xyz, GridRecord& Grid) {
  const float blank = BlankValue();
  const std::vector<PrintBuffer> x_zones = XZones(Grid.nx);
  PrintBuffer grd_row, xyz_lines, y_zone, y_end;
  float row = 0;  // Y of the XYZ file
  // The southern row comes first in a DSAA grid, and the survey's first row is its northern.
  for (int y = Grid.ny; y >= 1; --y) {
    platform::CheckEndingSignal();
    grd_row.Clear();
    xyz_lines.Clear();
    y_zone.Clear();
    y_end.Clear();
    PrintNumber(y_zone, row, Separator::kZone);
    PrintNumber(y_end, row, Separator::kLineEnd);
    for (int x = 1; x <= Grid.nx; ++x) {
      float value = Grid.At(x, y);
      PrintNumber(grd_row, value, Separator::kJoin);
      xyz_lines.PutBuffered(x_zones[static_cast<std::size_t>(x - 1)]);
      if (value == blank) {
        xyz_lines.PutBuffered(y_end);
      } else {
        xyz_lines.PutBuffered(y_zone);
        PrintNumber(xyz_lines, value, Separator::kLineEnd);
      }
    }
    PrintString(grd_row, "\r", Separator::kLineEnd);
    grd.WriteBytes(grd_row.Text());
    xyz.WriteBytes(xyz_lines.Text());
    row += 1;
  }
}

void WriteGrid(const std::string& base, ScratchFile& work, const StatusSink& status) {
  auto show = [&](const std::string& line) {
    if (status) status(line);
  };
  std::string x_range, y_range, value_range;
  ReadGridWorkFile(work.Name(), x_range, y_range, value_range);
  GridRecord& Grid = Conversion().Grid;

  show("creating " + base + ".dat" + std::string(25, ' '));
  // The two files are one result: neither is put in place unless both are, so a failure or a
  // power cut never leaves a new grid beside an older XYZ file.
  platform::OutputGroup pair;
  OutputFile xyz(base + ".dat");
  OutputFile grd(base + ".grd");
  WriteGridHeader(grd, Grid, x_range, y_range, value_range);
  WriteGridRows(grd, xyz, Grid);
  // The last look before both files are put in place: after it they come as a pair.
  platform::CheckEndingSignal();
  show("creating " + base + ".grd" + std::string(21, ' '));
  grd.Close();
  xyz.Close();
  // The grid is in memory: the work file goes before the commit, whose directory syncs then
  // make its removal durable too, so a power cut after the run leaves no work file behind.
  work.Remove();
  Perform(&platform::OutputGroup::Commit, pair);
}

}  // namespace

void WriteGridFiles(const std::string& base, ScratchFile& work, const StatusSink& status) {
  StepScope step("WriteGridFiles");
  RaisingOutOfMemory([&] { WriteGrid(base, work, status); });
}

}  // namespace halfcell

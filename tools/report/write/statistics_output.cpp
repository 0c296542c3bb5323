/*
 * Formats the collected figures of each file in two ways, as fixed-width text and as a JSON array.
 * StatisticsTable passes over files that were not read and prints a heading, then a row per file
 * with its analysis lines below; StatisticsJson keeps an entry for every file, failed or not. Both
 * take the same FileStatistics and add only layout. A statistic that is absent is shown as such,
 * by a dash in the table and by null in the JSON.
 */
#include "tools/report/write/statistics_output.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "tools/report/judge/analysis.h"
#include "tools/report/read/printable.h"
#include "tools/report/read/survey_place.h"

namespace halfcell::report {
namespace {

// Right-aligns to `width` with one decimal: -234.56 at width 8 becomes two spaces and -234.6. An
// absent value gives a dash in the same width, so the columns hold; width 0 adds no padding.
std::string Cell(const std::optional<double>& value, int width) {
  char text[64];
  if (value) {
    std::snprintf(text, sizeof text, "%*.1f", width, *value);
  } else {
    std::snprintf(text, sizeof text, "%*s", width, "-");
  }
  return text;
}

nlohmann::json Value(const std::optional<double>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json PotentialsJson(const std::optional<StructurePotentials>& p) {
  if (!p) return nullptr;
  return {{"equal", p->equal}, {"active_90", p->active_90}, {"active_10", p->active_10}};
}

// Takes the column first but gives the row first, as a two-element array of what SurveyPlaceOf
// returns.
nlohmann::json PlaceJson(int grid_column, int grid_row) {
  const SurveyPlace place = SurveyPlaceOf(grid_column, grid_row);
  return {place.row, place.column};
}

// The analysis under a file's line of the table: percentiles, areas and the repair outline.
std::string AnalysisLines(const FileStatistics& f) {
  char line[512];
  std::string out = "#   percentiles";
  for (std::size_t k = 0; k < kPercentiles.size(); ++k) {
    // Piece by piece: gcc's -Wrestrict misreads the inlined " " + std::string&&.
    out += ' ';
    // Width 0 keeps key and value together: percentile 10 at -350.04 is written 10:-350.0.
    out += std::to_string(kPercentiles[k]);
    out += ':';
    out += f.percentiles ? Cell((*f.percentiles)[k], 0) : std::string("-");
  }
  out += "\n#   areas (" + Printable(f.units) + "^2)";
  // These labels go by index, so their order must stay that of f.areas and kAreaKeys.
  const char* shown[] = {"unlikely", "uncertain", "likely", "not cl.", "missing"};
  for (std::size_t k = 0; k < f.areas.size(); ++k) {
    std::snprintf(line, sizeof line, " %s %g", shown[k], f.areas[k]);
    out += line;
  }
  std::snprintf(line, sizeof line, "; repair %g below %g mV, margin %g\n", f.repair_area,
                f.repair_below, f.repair_margin);
  return out + line;
}

// A file's share of each class, null where no reading was classified.
nlohmann::json ClassesJson(const Statistics& s) {
  // Every class key is present even without shares, so null stays distinct from a share of 0. The
  // class's enum value is the index into the shares.
  nlohmann::json classes = nlohmann::json::object();
  for (CorrosionClass c : kClasses) {
    classes[std::string(ClassKey(c))] =
        s.shares ? nlohmann::json((*s.shares)[static_cast<std::size_t>(c)])
                 : nlohmann::json(nullptr);
  }
  return classes;
}

// Counts have no null case, unlike the shares; the unclassified readings get a key of their own
// beside the classes.
nlohmann::json CountsJson(const Statistics& s) {
  nlohmann::json counts = nlohmann::json::object();
  for (CorrosionClass c : kClasses) {
    counts[std::string(ClassKey(c))] = s.counts[static_cast<std::size_t>(c)];
  }
  counts["not_classified"] = s.not_classified;
  return counts;
}

// An empty list gives an empty array, not null, and the order of `two` is kept.
nlohmann::json PopulationsJson(const std::vector<Population>& two) {
  nlohmann::json populations = nlohmann::json::array();
  for (const Population& p : two) {
    populations.push_back({{"mean", p.mean}, {"std", p.std_dev}, {"share", p.share}});
  }
  return populations;
}

nlohmann::json PercentilesJson(const FileStatistics& f) {
  nlohmann::json percentiles = nlohmann::json::object();
  for (std::size_t k = 0; k < kPercentiles.size(); ++k) {
    percentiles[std::to_string(kPercentiles[k])] =
        f.percentiles ? nlohmann::json((*f.percentiles)[k]) : nlohmann::json(nullptr);
  }
  return percentiles;
}

nlohmann::json GradientJson(const FileStatistics& f) {
  const auto& g = f.gradient;
  // Without a gradient the whole value is null, so `max` and `cells` are there together or not at
  // all.
  if (!g) return nullptr;
  return {{"max", g->value},
          {"cells", {PlaceJson(g->column_a, g->row_a), PlaceJson(g->column_b, g->row_b)}}};
}

nlohmann::json MarkedJson(const FileStatistics& f) {
  nlohmann::json marked = nlohmann::json::array();
  for (const MarkedCell& m : f.marked) {
    nlohmann::json cell = {{"row", m.place.row}, {"column", m.place.column}, {"why", m.why}};
    // A cell whose line is 0 gets neither key, so a reader of the JSON must test for them.
    if (m.line > 0) {
      cell["line"] = m.line;
      cell["field"] = m.text;
    }
    marked.push_back(std::move(cell));
  }
  return marked;
}

// The figures of a file that was read, into its entry.
void AddReadFile(const FileStatistics& f, nlohmann::json& entry) {
  const Statistics& s = f.statistics;
  const Spread& b = s.block;
  entry["nx"] = f.nx;
  entry["ny"] = f.ny;
  entry["readings"] = s.readings;
  entry["missing"] = s.missing;
  // Value writes null for an absent statistic, so these five keys exist in the entry of every file
  // that was read.
  entry["min"] = Value(b.minimum);
  entry["max"] = Value(b.maximum);
  entry["mean"] = Value(b.mean);
  entry["median"] = Value(b.median);
  entry["std"] = Value(b.std_dev);
  entry["statistics_include_doubtful"] = s.with_doubtful;
  entry["electrode"] = ElectrodeKey(f.electrode);
  entry["thresholds"] = {f.thresholds.positive, f.thresholds.negative};
  entry["spacing"] = {f.spacing_x, f.spacing_y};
  entry["origin"] = {f.origin_x, f.origin_y};
  entry["units"] = f.units;
  entry["from_sidecar"] = f.from_sidecar;
  entry["classes"] = ClassesJson(s);
  entry["counts"] = CountsJson(s);
  entry["populations"] = PopulationsJson(f.populations);
  entry["structure_thresholds"] = PotentialsJson(f.structure);
  entry["structure_uncertainty"] = PotentialsJson(f.structure_uncertainty);
  entry["thresholds_from_structure"] = f.structure_in_force;
  entry["percentiles"] = PercentilesJson(f);
  entry["gradient"] = GradientJson(f);
  nlohmann::json areas = nlohmann::json::object();
  for (std::size_t k = 0; k < f.areas.size(); ++k) areas[kAreaKeys[k]] = f.areas[k];
  entry["areas"] = std::move(areas);
  entry["repair_area"] = f.repair_area;
  entry["repair_below"] = f.repair_below;
  entry["repair_margin"] = f.repair_margin;
  entry["warnings"] = f.warnings;
  entry["marked_cells"] = MarkedJson(f);
}

}  // namespace

std::string StatisticsTable(const std::vector<FileStatistics>& files, Electrode electrode,
                            Thresholds thresholds, bool include_doubtful) {
  // Holds numbers, labels and keys; file names and units, which can be of any length, are appended
  // to strings directly so that this size can't cut them.
  char line[512];
  std::string out;
  std::snprintf(line, sizeof line,
                "# electrode %s, thresholds %g and %g mV; potentials in mV, classes in %% of "
                "the classified readings; doubtful readings (not cl.) %s the statistics\n",
                std::string(ElectrodeKey(electrode)).c_str(), thresholds.positive,
                thresholds.negative, include_doubtful ? "included in" : "left out of");
  out += line;
  std::snprintf(line, sizeof line, "%-20s %9s %8s %7s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n",
                "file", "grid", "readings", "missing", "min", "max", "mean", "median", "std",
                "unlikely", "uncert.", "likely", "not cl.");
  out += line;
  for (const FileStatistics& f : files) {
    if (!f.read) continue;  // its reason went to standard error
    const Statistics& s = f.statistics;
    const Spread& b = s.block;
    const std::string grid = std::to_string(f.nx) + "x" + std::to_string(f.ny);
    // Left empty where no reading was classified, so Cell prints dashes; indexes 0, 1 and 2 match
    // the headings unlikely, uncert. and likely.
    std::optional<double> shares[3];
    if (s.shares) {
      for (int i = 0; i < 3; ++i) shares[i] = (*s.shares)[static_cast<std::size_t>(i)];
    }
    // The name goes first and whole, however long; it is padded by the columns it takes.
    const std::string name = Printable(f.file);
    out += name;
    std::size_t width = 0;
    // UTF-8 continuation bytes (10xxxxxx) take no column of their own: Brücke.csv has 11 bytes but
    // counts 10, so 10 spaces follow. At 20 or more none is added, and the space opening the row
    // format still parts the name from the grid.
    for (unsigned char c : name) width += (c & 0xC0) != 0x80 ? 1 : 0;
    if (width < 20) out.append(20 - width, ' ');
    std::snprintf(line, sizeof line, " %9s %8zu %7zu %s %s %s %s %s %s %s %s %8zu\n", grid.c_str(),
                  s.readings, s.missing, Cell(b.minimum, 8).c_str(), Cell(b.maximum, 8).c_str(),
                  Cell(b.mean, 8).c_str(), Cell(b.median, 8).c_str(), Cell(b.std_dev, 8).c_str(),
                  Cell(shares[0], 8).c_str(), Cell(shares[1], 8).c_str(),
                  Cell(shares[2], 8).c_str(), s.not_classified);
    out += line;
    // Compared exactly, so the extra line appears as soon as one of the three values differs from
    // the heading's.
    if (f.electrode != electrode || f.thresholds.positive != thresholds.positive ||
        f.thresholds.negative != thresholds.negative) {
      std::snprintf(line, sizeof line, "#   its own: electrode %s, thresholds %g and %g mV\n",
                    std::string(ElectrodeKey(f.electrode)).c_str(), f.thresholds.positive,
                    f.thresholds.negative);
      out += line;
    }
    out += AnalysisLines(f);
  }
  return out;
}

std::string StatisticsJson(const std::vector<FileStatistics>& files) {
  nlohmann::json array = nlohmann::json::array();
  for (const FileStatistics& f : files) {
    nlohmann::json entry;
    entry["file"] = f.file;
    // Error and figures are independent: a file that was read and then failed has both, while one
    // not read has its name and, where present, the reason and warnings.
    if (f.error) entry["error"] = *f.error;
    if (f.read) {
      AddReadFile(f, entry);
    } else if (!f.warnings.empty()) {
      entry["warnings"] = f.warnings;
    }
    // Done for failed files as well, so the array's order and length match `files`.
    array.push_back(std::move(entry));
  }
  // A file name that is not UTF-8 must not make the whole output unreadable.
  return array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace halfcell::report

/*
 * Works out from the options where a run's report files and GeoTIFFs will go, and refuses a run
 * that would write one of them over its own input. PlannedOutputs collects the paths through the
 * naming functions, and OutputOntoInput compares each with the inputs, first as files on disk and
 * then by name and directory. Nothing is written here, so the check can come before any work.
 */
#include "tools/report/output_names.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "ground/ascii.h"
#include "tools/report/read/printable.h"
#include "tools/report/read/survey_input.h"

namespace halfcell::report {
namespace {

// Keeps the slash, and gives "" for a bare name, so that directory + name is a usable path in both
// cases.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string LastPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RealDirectory(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  char resolved[PATH_MAX];
  if (realpath(directory.empty() ? "." : directory.c_str(), resolved) == nullptr) return "";
  return resolved;
}

// Whether writing `output` would replace `input`: the same file, or a name that differs only
// in letter case in the same directory (one file on a case-blind disk, and halfcell's rule).
bool SameFile(const std::string& output, const std::string& input) {
  struct stat a, b;
  // stat follows links, so an output that is a link to the input counts as the same file. It fails
  // for an output that doesn't exist yet, and the names then decide.
  if (stat(output.c_str(), &a) == 0 && stat(input.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    return true;
  }
  if (platform::AsciiUpper(LastPart(output)) != platform::AsciiUpper(LastPart(input))) {
    return false;
  }
  const std::string d = RealDirectory(output);
  // Two directories that can't be resolved both give "", which must not count as a match.
  return !d.empty() && d == RealDirectory(input);
}

}  // namespace

const char* Extension(PageFormat f) {
  switch (f) {
    case PageFormat::kSvg:
      return ".svg";
    case PageFormat::kPng:
      return ".png";
    case PageFormat::kHtml:
      return ".html";
    case PageFormat::kPdf:
      break;
  }
  return ".pdf";
}

// `base` matters only for a single file without --output. Three surveys as HTML give
// "report.html".
std::string PdfPath(const Options& o, const std::string& base) {
  const std::string extension = Extension(OneFileForAll(o.format) ? o.format : PageFormat::kPdf);
  return o.output ? *o.output : o.files.size() == 1 ? base + extension : "report" + extension;
}

std::string PagePath(const Options& o, const std::string& base) {
  return o.output ? *o.output : base + Extension(o.format);
}

std::string InterpretationPath(const std::string& page_path) {
  const std::size_t dot = page_path.rfind('.');
  const std::size_t slash = page_path.rfind('/');
  // A dot before the last slash belongs to a directory: "out.d/page" becomes
  // "out.d/page-interpretation", while "a/page.svg" becomes "a/page-interpretation.svg".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return page_path + "-interpretation";
  }
  return page_path.substr(0, dot) + "-interpretation" + page_path.substr(dot);
}

// Only a report's --output moves the exports: with out/r.pdf, the base in/deck becomes out/deck.
// In the other modes they stay beside the survey.
std::string ExportBase(const Options& o, const std::string& base) {
  const std::string directory =
      o.mode == Mode::kReport && o.output ? DirectoryOf(*o.output) : DirectoryOf(base);
  return directory + LastPart(base);
}

std::string GeoTiffPath(const Options& o, const std::string& base) {
  return ExportBase(o, base) + ".tif";
}

std::vector<std::string> PlannedOutputs(const Options& o) {
  std::vector<std::string> outputs;
  if (o.mode == Mode::kReport && OneFileForAll(o.format)) {
    // One file for all surveys is planned once, ahead of the loop.
    outputs.push_back(PdfPath(o, o.files.size() == 1 ? OutputBase(o.files[0]) : ""));
  }
  for (const std::string& file : o.files) {
    const std::string base = OutputBase(file);
    if (o.mode == Mode::kReport && !OneFileForAll(o.format)) {
      outputs.push_back(PagePath(o, base));
    }
    if (o.geotiff) outputs.push_back(GeoTiffPath(o, base));
  }
  return outputs;
}

// Returns the message for the first clash found, or "" when there is none.
std::string OutputOntoInput(const Options& o) {
  std::vector<std::string> inputs;
  for (const std::string& file : o.files) {
    inputs.push_back(FindAnyCase(file));
    // A survey's grid and XYZ file are read or written by its conversion.
    if (IsSurveyName(file)) {
      const std::string base = OutputBase(file);
      inputs.push_back(FindAnyCase(base + ".grd"));
      inputs.push_back(FindAnyCase(base + ".dat"));
    }
  }
  for (const std::string& output : PlannedOutputs(o)) {
    for (const std::string& input : inputs) {
      if (SameFile(output, input)) {
        return Printable(output) + ": the output would replace the input " + Printable(input);
      }
    }
  }
  return "";
}

}  // namespace halfcell::report

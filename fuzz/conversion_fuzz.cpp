// The conversion core on arbitrary survey bytes, on the in-memory disk, called as a program
// that wires no fatal report calls it. A conversion either ends with <base>.grd and <base>.dat
// in the shape of grid_output_check.h, its two progress lines reported and its work file gone,
// or hands back one of the errors a survey's content can cause (a reading beyond the single
// range or with a type mark that does not fit, a grid beyond its cell limit, a field of blanks
// at the very end) with nothing written. Either way the survey file is never changed.
#include <algorithm>
#include <cctype>

#include "fuzz_check.h"
#include "grid/convert.h"
#include "grid_output_check.h"
#include "ground/failure.h"
#include "reception/run_state.h"
#include "support/fake_files.h"

namespace {

using halfcell::fuzz::Shown;

std::vector<std::string> LowerCaseNames(const halfcell::test_support::FakeFiles& disk) {
  std::vector<std::string> names = disk.Names();
  for (std::string& name : names) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string survey(reinterpret_cast<const char*>(data), size);
  const std::string where = Shown(survey);
  halfcell::ResetRunState();
  halfcell::test_support::FakeFiles disk;
  disk.Set("Survey.raw", survey);

  std::vector<std::string> status;
  halfcell::ErrorNumber failure = 0;
  try {
    halfcell::ConvertSurveyFile("Survey",
                                [&](std::string_view line) { status.emplace_back(line); });
  } catch (const halfcell::Failure& raised) {
    failure = raised.number;
  } catch (const halfcell::ProgramExit&) {
    FUZZ_REQUIRE(false, where + ": the conversion core ended the program");
  }

  FUZZ_REQUIRE(disk.Get("Survey.raw") == survey, where + ": the survey file was changed");
  FUZZ_REQUIRE(disk.open_handles == 0, where + ": a file was left open");
  const std::vector<std::string> names = LowerCaseNames(disk);
  using Names = std::vector<std::string>;
  switch (failure) {
    case 0:
      FUZZ_REQUIRE((names == Names{"survey.dat", "survey.grd", "survey.raw"}), where);
      halfcell::fuzz::CheckGridOutput(disk.Get("Survey.grd"), disk.Get("Survey.dat"), where);
      FUZZ_REQUIRE(status.size() == 2 && status[0].starts_with("creating Survey.dat ") &&
                       status[1].starts_with("creating Survey.grd "),
                   where + ": progress lines");
      break;
    case halfcell::err::kOverflow:
    case halfcell::err::kTypeMismatch:
    case halfcell::err::kInputPastEnd:
    case halfcell::err::kSubscriptOutOfRange:
      // Raised while the survey is read or sized, before anything is written.
      FUZZ_REQUIRE((names == Names{"survey.raw"}), where + ": raised " + std::to_string(failure));
      break;
    default:
      FUZZ_REQUIRE(false, where + ": raised " + std::to_string(failure));
  }
  return 0;
}

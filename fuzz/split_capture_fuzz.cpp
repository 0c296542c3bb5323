// The capture splitter on arbitrary capture bytes, with the reception's error handler armed
// as after a real reception. The survey files on the disk at the end must be exactly the
// capture's fields after its head, one per line, cut after every end-of-survey token (so
// neither the split nor a conversion ever changes one), except that a survey that runs past
// the end of the capture leaves no file; nothing hidden (a temporary, a work file) is left;
// every survey converted before the run ended has a .grd and .dat of the right shape; and the
// run ends only in the ways the program knows: all surveys done, the head refused, a read past
// the end of the capture, or an error that a survey's content causes in its conversion.
#include <algorithm>
#include <cctype>

#include "fuzz_check.h"
#include "grid_output_check.h"
#include "ground/failure.h"
#include "lean_console.h"
#include "reception/error_handler.h"
#include "reception/reception.h"
#include "reception/run_state.h"
#include "shell/console_operations.h"
#include "support/fake_console.h"
#include "support/fake_files.h"
#include "survey/convert_survey.h"
#include "survey/split_capture.h"
#include "textrec/field_reader.h"

namespace {

using halfcell::fuzz::Shown;
const std::string kCapture = "10_16_00.tmp";

struct Seen {
  halfcell::ErrorNumber number = 0;
  std::string where;
};
Seen first_failure;

void RecordingHandler(const halfcell::Failure& failure) {
  if (first_failure.number == 0) {
    first_failure = {failure.number, failure.where != nullptr ? failure.where : ""};
  }
  halfcell::ReceptionErrorHandler(failure);
}

class StringSource : public halfcell::ByteSource {
 public:
  explicit StringSource(std::string_view bytes) : bytes_(bytes) {}
  std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) override {
    const std::size_t n = std::min(capacity, bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n, buffer);
    position_ += n;
    return n;
  }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

// What the split must write, read from the capture with the field reader itself.
struct ExpectedSplit {
  bool head_read = false;
  bool head_ok = false;
  std::vector<std::string> surveys;
  bool complete = false;  // false when the last survey runs past the end of the capture
};

ExpectedSplit Expect(const std::string& capture) {
  ExpectedSplit expected;
  StringSource source(capture);
  halfcell::FieldReader reader(source);
  try {
    const std::string head = halfcell::ReadTextField(reader);
    expected.head_read = true;
    expected.head_ok = !head.empty() && head.back() == 'Z';
    if (!expected.head_ok) return expected;
    while (!halfcell::AtEnd(reader)) {
      expected.surveys.emplace_back();
      std::string field;
      do {
        field = halfcell::ReadTextField(reader);
        expected.surveys.back() += field + "\r\n";
      } while (field != "-57312");
    }
    expected.complete = true;
  } catch (const halfcell::Failure& failure) {
    FUZZ_REQUIRE(failure.number == halfcell::err::kInputPastEnd, Shown(capture));
  }
  return expected;
}

std::string SurveyBase(std::size_t n) { return "File_" + std::to_string(n); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string capture(reinterpret_cast<const char*>(data), size);
  const std::string where = Shown(capture);
  const ExpectedSplit expected = Expect(capture);

  halfcell::ResetRunState();
  first_failure = {};
  halfcell::test_support::ConsoleFakes fakes;
  halfcell::fuzz::LeanConsole console;
  fakes.keyboard.Type("x");  // for the pause after a refused head
  halfcell::test_support::FakeFiles disk;
  disk.Set(kCapture, capture);
  halfcell::ArmErrorHandler(RecordingHandler);

  bool ended = false;
  try {
    try {
      halfcell::SplitCapture(kCapture);
    } catch (const halfcell::Failure& failure) {
      // As the reception does with a failure that reaches the top of its flow.
      halfcell::HandleUnrecoverable(failure);
    }
  } catch (const halfcell::ProgramExit&) {
    ended = true;
  } catch (const halfcell::ReceptionRestart&) {
    FUZZ_REQUIRE(false, where + ": a split restarted the reception");
  }
  FUZZ_REQUIRE(ended, where);
  FUZZ_REQUIRE(disk.open_handles == 0, where + ": a file was left open");
  FUZZ_REQUIRE(disk.Hidden().empty(), where + ": a temporary or a work file was left");

  std::size_t written = 0;
  while (disk.Exists(SurveyBase(written + 1) + ".raw")) ++written;
  for (std::size_t n = 1; n <= written; ++n) {
    FUZZ_REQUIRE(n <= expected.surveys.size(), where + ": more survey files than surveys");
    FUZZ_REQUIRE(disk.Get(SurveyBase(n) + ".raw") == expected.surveys[n - 1],
                 where + ": " + SurveyBase(n) + ".raw holds " +
                     Shown(disk.Get(SurveyBase(n) + ".raw")) + " instead of " +
                     Shown(expected.surveys[n - 1]));
  }
  // Every survey file in place was converted.
  const std::size_t converted = written;
  const Seen failure = first_failure;
  if (!expected.head_read) {
    FUZZ_REQUIRE(failure.number == halfcell::err::kInputPastEnd && written == 0 &&
                     disk.Get(kCapture) == capture,
                 where + ": a capture without a head");
    return 0;
  }
  if (!expected.head_ok) {
    FUZZ_REQUIRE(failure.number == 0 && disk.Names().empty(),
                 where + ": a refused head leaves the disk empty");
    return 0;
  }
  if (failure.number == 0) {
    FUZZ_REQUIRE(expected.complete && written == expected.surveys.size(), where);
    FUZZ_REQUIRE(!disk.Exists(kCapture), where + ": the capture outlived a complete split");
    const std::string count =
        halfcell::NumberText(static_cast<float>(written)) + "  file(s) created";
    FUZZ_REQUIRE(halfcell::TheScreen().RowText(12).substr(9, count.size()) == count, where);
  } else if (failure.where == "SplitCapture") {
    // Only reading past the end of the capture fails in the split itself, and the survey file
    // it could not finish is not left half written: the capture still holds it.
    FUZZ_REQUIRE(failure.number == halfcell::err::kInputPastEnd, where);
    FUZZ_REQUIRE(!expected.complete && written + 1 == expected.surveys.size(), where);
    FUZZ_REQUIRE(disk.Get(kCapture) == capture, where + ": the capture was changed");
  } else {
    const halfcell::ErrorNumber n = failure.number;
    FUZZ_REQUIRE(n == halfcell::err::kOverflow || n == halfcell::err::kTypeMismatch ||
                     n == halfcell::err::kSubscriptOutOfRange,
                 where + ": raised " + std::to_string(n) + " in " + failure.where);
    FUZZ_REQUIRE(written < expected.surveys.size() && disk.Get(kCapture) == capture, where);
    // A survey file goes in place only with its grid and XYZ files: of the survey whose
    // conversion failed nothing is there (the capture holds it).
    const std::string failed = SurveyBase(written + 1);
    FUZZ_REQUIRE(!disk.Exists(failed + ".raw") && !disk.Exists(failed + ".grd") &&
                     !disk.Exists(failed + ".dat"),
                 where + ": a failed conversion left files of its survey");
  }
  for (std::size_t n = 1; n <= converted; ++n) {
    const std::string base = SurveyBase(n);
    halfcell::fuzz::CheckGridOutput(disk.Get(base + ".grd"), disk.Get(base + ".dat"),
                                    where + " " + base);
  }
  return 0;
}

/*
 * Runs the convert command from its arguments to its exit status. RunConvertCommand reads the
 * options, turns the file names into Surveys and passes each through ConvertOne, either in this
 * process or in a pool of workers, with a Reporter taking the results. ConvertOne turns a Failure
 * into a Result, so one bad file does not stop those after it. For a value that could not be
 * stored, FailingFieldLine reads the survey again to find its line.
 */
#include "app/convert_command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/command_line.h"
#include "app/convert_options.h"
#include "app/convert_report.h"
#include "app/convert_workers.h"
#include "grid/records.h"
#include "grid/tokens.h"
#include "ground/errors.h"
#include "ground/failure.h"
#include "platform/mount_kind.h"
#include "survey/convert_existing.h"
#include "survey/convert_survey.h"
#include "textrec/field_reader.h"
#include "textrec/text_file.h"
#include "textrec/value.h"

namespace halfcell {
namespace {

using convert::Options;
using convert::Result;
using convert::Survey;

// Runs in the command's own process or in a worker, and leaves all reporting to the caller. The
// counters are copied out of the program-wide conversion record at once, because the next
// conversion in the same process uses that record too.
Result ConvertOne(const Survey& survey, bool backup) {
  Result result;
  if (!survey.representable) {
    result.number = err::kBadFileName;
    return result;
  }
  Conversion().ConvertOnlyFlag = 0;
  try {
    ConvertNamedSurvey(survey.base, survey.output_base, backup);
    result.converted = true;
    const ConversionCounters& Counters = Conversion().Counters;
    result.nx = static_cast<int>(Counters.nx);
    result.ny = static_cast<int>(Counters.ny);
    result.readings = static_cast<long>(Counters.readings);
    result.minimum = Counters.minimum;
    result.maximum = Counters.maximum;
  } catch (const Failure& failure) {
    // Drops the files of the failed conversion before anything else is done.
    DiscardAllFiles();
    result.number = failure.number;
    // A std::string must not be assigned a null pointer, so a failure without a step becomes "".
    result.where = failure.where != nullptr ? failure.where : "";
    // Only these two errors, raised in this step, can come from a field's value; for others the
    // line stays 0, which the report leaves out.
    if ((failure.number == err::kOverflow || failure.number == err::kTypeMismatch) &&
        result.where == "ConvertSurvey") {
      result.line = FailingFieldLine(survey.base + ".raw");
    }
  }
  return result;
}

}  // namespace

// Repeats the value rule on the fields without converting anything, and stops at the first that
// fails: a bad field in the third line gives 3.
long FailingFieldLine(const std::string& survey_name) {
  InputFile survey(survey_name);
  long line_number = 0;
  // Line by line and field by field as the file streams: a line or a field of any length costs
  // no more than the value rule's 255 characters.
  // A field as long as the value rule reads is no marker: its value is taken as soon as that
  // much has come, and a failure there needs none of the rest.
  struct ValueOfStart : FieldStart {
    // Tells a failed value from a failure of the field reader itself, as both reach the caller as
    // a Failure.
    bool failed = false;
    void Met(std::string_view start) override {
      try {
        StoreSingle(ValueOf(start));
      } catch (const Failure&) {
        failed = true;
        throw;
      }
    }
  } value_of_start;
  std::string storage;
  while (!AtEnd(survey)) {
    ++line_number;
    LineBytes line(survey);
    FieldReader fields(line, false);
    while (!AtEnd(fields)) {
      StreamedField field;
      try {
        field = StreamTextField(fields, storage, kLongestValueText, nullptr, &value_of_start);
      } catch (const Failure&) {
        if (value_of_start.failed) return line_number;
        // Only blanks were left of the line (62): its fields are over.
        break;
      }
      // Markers and other tokens that are not readings have no value to check.
      if (KindOf(field.start) != TokenKind::kReading) continue;
      try {
        StoreSingle(ValueOf(field.start));
      } catch (const Failure&) {
        return line_number;
      }
    }
  }
  return 0;
}

// Statuses: 2 before any file is touched, otherwise 0 or 1 from the Reporter.
int RunConvertCommand(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::printf("%s\n", convert::kConvertUsage);
    return 0;
  }
  Options options;
  if (const int status = convert::ReadOptions(arguments, options)) return status;
  // Checked once up front, so that an unusable directory gives one usage error and not a failure
  // for each file.
  if (!options.output_directory.empty() && access(options.output_directory.c_str(), W_OK) != 0) {
    std::fprintf(stderr, "halfcell convert: -o %s: %s\n",
                 Printable(options.output_directory).c_str(), std::strerror(errno));
    return 2;
  }
  std::vector<Survey> surveys;
  for (const std::string& file : options.files) {
    surveys.push_back(convert::SurveyNamed(file, options.output_directory));
  }
  // sysconf can give -1, which counts as one core below. An explicit -j goes before the number of
  // cores.
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  const int jobs = convert::WorkersFor(
      surveys, options.jobs > 0 ? options.jobs : static_cast<int>(cores > 0 ? cores : 1),
      platform::SerialisesRequests);
  convert::Reporter reporter(options, surveys.size());
  // With one job or one file a pool gains nothing, so the conversions run here in turn.
  if (jobs == 1 || surveys.size() == 1) {
    for (const Survey& survey : surveys)
      reporter.Report(survey, ConvertOne(survey, options.backup));
  } else {
    convert::ConvertInWorkers(
        surveys, jobs, [&](const Survey& survey) { return ConvertOne(survey, options.backup); },
        [&](const Survey& survey, const Result& result) { reporter.Report(survey, result); });
  }
  reporter.Finish();
  return reporter.Failed() ? 1 : 0;
}

}  // namespace halfcell

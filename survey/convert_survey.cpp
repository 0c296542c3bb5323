/*
 * Both ConvertSurvey forms end in ConvertSurveyNamed, which runs the core conversion with each
 * progress line drawn at row 12, column 10, and then decides whether the run goes on.
 */
#include "survey/convert_survey.h"

#include <string_view>

#include "grid/convert.h"
#include "grid/records.h"
#include "ground/failure.h"
#include "shell/console_operations.h"

namespace halfcell {

namespace {
ConversionObserver conversion_observer = nullptr;
}  // namespace

void ObserveConversions(ConversionObserver observer) { conversion_observer = observer; }

void ConvertSurvey(const std::string& base) { ConvertSurvey(base, base); }

void ConvertSurvey(const std::string& base, const std::string& output_base) {
  ConvertSurveyNamed(base + ".raw", output_base);
}

void ConvertSurveyNamed(const std::string& survey_name, const std::string& output_base) {
  ConvertSurveyFileNamed(
      survey_name, [](std::string_view line) { WriteAt(12, 10, line); }, output_base);
  // Comes before the flag check because EndProgram does not return.
  if (conversion_observer != nullptr) conversion_observer(output_base);
  if (Conversion().ConvertOnlyFlag == 1) EndProgram();
}

}  // namespace halfcell

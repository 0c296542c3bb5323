/*
 * Runs the conversion core with its progress lines sent to the console, then reports the output
 * base and lets the flag decide whether the program ends.
 */
#include "grid/convert_survey.h"

#include <string_view>

#include "grid/convert.h"
#include "shell/console_operations.h"
#include "shell/failure.h"

namespace halfcell {

int ConvertOnlyFlag = 0;

namespace {
ConversionObserver conversion_observer = nullptr;
}  // namespace

void ObserveConversions(ConversionObserver observer) { conversion_observer = observer; }

void ConvertSurvey(const std::string& base) { ConvertSurvey(base, base); }

void ConvertSurvey(const std::string& base, const std::string& output_base) {
  ConvertSurveyFile(
      base, [](std::string_view line) { WriteAt(12, 10, line); }, output_base);
  // Comes before the flag check, so a conversion that ends the program is still reported.
  if (conversion_observer != nullptr) conversion_observer(output_base);
  if (ConvertOnlyFlag == 1) EndProgram();
}

}  // namespace halfcell

#include "grid/convert_survey.h"

#include <string_view>

#include "grid/convert.h"
#include "shell/console_operations.h"
#include "shell/failure.h"

namespace halfcell {

int ConvertOnlyFlag = 0;

void ConvertSurvey(const std::string& base, const std::string& survey) {
  ConvertSurveyFile(
      base, [](std::string_view line) { WriteAt(12, 10, line); }, survey);
  if (ConvertOnlyFlag == 1) EndProgram();
}

}  // namespace halfcell

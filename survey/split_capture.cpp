// Splits a complete capture into File_1.raw, File_2.raw, ...: one field per line, each survey
// up to and including its end-of-survey token, converted before the next one is read. Reads
// run inside Perform, so a read past the end reaches the error handler while the survey file
// being written is still open and keeps all it got.
#include "survey/split_capture.h"

#include <string>

#include "grid/convert_survey.h"
#include "grid/tokens.h"
#include "shell/console_operations.h"
#include "shell/failure.h"
#include "textrec/number_text.h"
#include "textrec/print.h"
#include "textrec/screen_channel.h"
#include "textrec/text_file.h"

namespace halfcell {
namespace {

std::string NextField(InputFile& capture) {
  return Perform([&] { return ReadTextField(capture); });
}

}  // namespace

void SplitCapture(const std::string& capture_name) {
  StepScope step("SplitCapture");
  InputFile capture(capture_name);
  std::string head = NextField(capture);
  if (head.empty() || head.back() != kStartCharacter) {
    ClearScreen();
    WriteAt(12, 10, "Beginning of file missing Re-transmit");
    CloseAllFiles();
    DeleteFile(capture_name);
    PausePrompt();
    EndProgram(kFailedRunStatus);
  }

  int survey_number = 1;
  ClearScreen();
  while (!Perform([&] { return AtEnd(capture); })) {
    std::string base = "File_" + NumberText(static_cast<float>(survey_number)).substr(1);
    WriteAt(12, 10, "opening file " + base + ".raw" + std::string(16, ' '));
    OutputFile survey(base + ".raw");
    std::string field;
    do {
      ConsoleCheckpoint();
      field = NextField(capture);
      PrintString(survey, field, Separator::kLineEnd);
    } while (field != kEndOfSurveyToken);
    survey.Close();
    ConvertSurvey(base);
    ++survey_number;
  }

  CloseAllFiles();
  WriteAt(12, 10, "deleting        " + capture_name);
  DeleteFile(capture_name);
  ClearScreen();
  MoveCursor(12, 10);
  PrintNumber(ScreenChannel(), static_cast<float>(survey_number - 1), Separator::kJoin);
  PrintString(ScreenChannel(), " file(s) created", Separator::kLineEnd);
  EndProgram();
}

}  // namespace halfcell

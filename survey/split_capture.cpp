// Splits a complete capture into File_1.raw, File_2.raw, ...: one field per line, each survey
// up to and including its end-of-survey token, converted before the next one is read. A read
// past the end reaches the error handler where it happens, while the survey file being
// written is still open and keeps all it got.
#include "survey/split_capture.h"

#include <string>

#include "grid/tokens.h"
#include "ground/failure.h"
#include "ground/transmission.h"
#include "platform/directory_lock.h"
#include "platform/files.h"
#include "shell/console_operations.h"
#include "shell/screen_channel.h"
#include "survey/convert_survey.h"
#include "textrec/number_text.h"
#include "textrec/print.h"
#include "textrec/text_file.h"

namespace halfcell {
namespace {

bool split_in_progress = false;

// A field cut short by the end of the capture cannot be read again: the handler takes the
// failure here, while the survey file is still open, and nothing is repeated. The field goes to
// `copy` as it is read, so that none is held whole, however long; `start` keeps enough of it to
// tell the end-of-survey token.
StreamedField NextField(InputFile& capture, std::string& start, TextSink* copy) {
  try {
    return StreamTextField(capture, start, kEndOfSurveyToken.size() + 1, copy);
  } catch (const Failure& failure) {
    HandleUnrecoverable(failure);
  }
}

}  // namespace

bool SplitInProgress() { return split_in_progress; }
void ResetSplit() { split_in_progress = false; }

bool CaptureHeadIsValid(InputFile& capture) {
  std::string start;
  return NextField(capture, start, nullptr).last == kStartCharacter;
}

int SplitSurveys(InputFile& capture, const StatusSink& status) {
  // Cleared only by a split that ends well: a failure that unwinds to the top of the flow
  // before the handler sees it is still a failure of the split.
  split_in_progress = true;
  const auto lock = platform::DirectoryLock::LockAndRecover(
      "", platform::DirectoryLock::Use::kSplit,
      [&] { status("waiting for another program writing in this directory"); });
  // Each survey's commit is on the disk before the next survey starts; the hidden names they
  // leave go once, at the end, with one sync of the directory, and before the capture does.
  platform::TidyingLater tidying;
  int survey_number = 1;
  while (!AtEnd(capture)) {
    std::string base = "File_" + NumberText(static_cast<float>(survey_number)).substr(1);
    status("opening file " + base + ".raw" + std::string(16, ' '));
    // The survey file waits for its grid and XYZ files: the three go in place as one, and an
    // earlier transmission's files of these names become numbered backups.
    platform::OutputGroup survey_files(platform::FileService::OldFiles::kNumberedBackup);
    OutputFile survey(base + ".raw");
    OutputFileSink copy(survey);
    std::string start;
    StreamedField field;
    do {
      ConsoleCheckpoint();
      field = NextField(capture, start, &copy);
      survey.PutLineEnd();
    } while (field.start != kEndOfSurveyToken);
    survey.Close();
    ConvertSurvey(base);
    Perform(&platform::OutputGroup::Commit, survey_files);
    ++survey_number;
  }
  split_in_progress = false;
  return survey_number - 1;
}

void SplitCapture(const std::string& capture_name) {
  StepScope step("SplitCapture");
  InputFile capture(capture_name);
  if (!CaptureHeadIsValid(capture)) {
    ClearScreen();
    WriteAt(12, 10, "Beginning of file missing Re-transmit");
    CloseAllFiles();
    DeleteFile(capture_name);
    PausePrompt();
    EndProgram(kFailedRunStatus);
  }

  ClearScreen();
  // Every survey is on the device once SplitSurveys returns: only then may the capture go.
  const int count = SplitSurveys(capture, [](std::string_view line) { WriteAt(12, 10, line); });

  CloseAllFiles();
  WriteAt(12, 10, "deleting        " + capture_name);
  DeleteFile(capture_name);
  ClearScreen();
  MoveCursor(12, 10);
  PrintNumber(ScreenChannel(), static_cast<float>(count), Separator::kJoin);
  PrintString(ScreenChannel(), " file(s) created", Separator::kLineEnd);
  EndProgram();
}

}  // namespace halfcell

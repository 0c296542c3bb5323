// Menu option 2: the survey files of the current directory are listed, the user names one by
// its base name, a line-by-line backup <base>.$$$ is made and the survey is converted; the
// conversion ends the run. No error handler is armed here, so every failure ends the run
// through the fatal report, leaving what was written on disk.
#include "survey/convert_existing.h"

#include <string>
#include <string_view>

#include "grid/records.h"
#include "ground/errors.h"
#include "ground/failure.h"
#include "platform/directory_lock.h"
#include "platform/files.h"
#include "shell/console_operations.h"
#include "shell/list_files.h"
#include "shell/prompt_line.h"
#include "survey/convert_survey.h"
#include "textrec/text_file.h"

namespace halfcell {
namespace {

// Characters a file name of the logger's world cannot hold. "/" is not among them: it
// separates the directories that a name typed here may carry in front of its own part.
constexpr std::string_view kRefusedCharacters = "\"|+,:;<=>[]";

// The base name gets ".RAW", ".$$$", ".grd" and ".dat" appended, so a point in its own part
// means the user typed an extension and every one of those names would be wrong.
void CheckBaseName(const std::string& base) {
  const std::size_t slash = base.rfind('/');
  const std::string_view own_part = slash == std::string::npos
                                        ? std::string_view(base)
                                        : std::string_view(base).substr(slash + 1);
  if (own_part.empty() || own_part.find('.') != std::string_view::npos) Raise(err::kBadFileName);
  for (char c : base) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127 || kRefusedCharacters.find(c) != std::string_view::npos) {
      Raise(err::kBadFileName);
    }
  }
}

// The survey's name on disk, found once: the backup and the conversion both read that file, so
// that with deck.raw and DECK.RAW side by side they never take one each.
std::string ResolveSurvey(const std::string& base) {
  return Perform(&platform::FileService::Resolve, platform::Files(), base + ".RAW", base + ".raw");
}

// The survey is opened before the backup is created, so that a name of no survey file fails
// before any backup exists. The backup is on the device before the conversion replaces
// anything.
// Each line goes across as it is read, never held whole, however long it is.
void BackupFile(const std::string& survey_name, const std::string& output_base) {
  StepScope step("BackupFile");
  InputFile survey(survey_name);
  OutputFile backup(output_base + ".$$$");
  OutputFileSink copy(backup);
  while (!AtEnd(survey)) {
    ConsoleCheckpoint();
    StreamLine(survey, copy);
    backup.PutLineEnd();
  }
  CloseAllFiles();
}

void ChooseAndConvert() {
  ClearScreen();
  {
    StepScope step("ListFiles");
    ListFiles("*.raw");
  }
  WriteText("", Ending::kLineEnd);
  WriteText("above files available for conversion", Ending::kLineEnd);
  WriteText("", Ending::kLineEnd);
  WriteText("", Ending::kLineEnd);
  const std::string base = PromptLine("file to convert without extension ");
  Conversion().ConvertOnlyFlag = 1;
  ConvertNamedSurvey(base, base, true);
}

}  // namespace

void ConvertNamedSurvey(const std::string& base, const std::string& output_base, bool backup) {
  CheckBaseName(base);
  // Held to the end of the conversion: no other program writes these files meanwhile.
  const auto lock = platform::DirectoryLock::LockAndRecover(
      output_base, platform::DirectoryLock::Use::kConversion, [] {
        WriteText("waiting for another program writing in this directory", Ending::kLineEnd);
        PresentScreen();
      });
  std::string survey_name;
  {
    StepScope step(backup ? "BackupFile" : "ConvertSurvey");
    survey_name = ResolveSurvey(base);
  }
  if (backup) BackupFile(survey_name, output_base);
  ClearScreen();
  ConvertSurveyNamed(survey_name, output_base);
}

void ConvertExistingFile() {
  StepScope step("ConvertExistingFile");
  try {
    ChooseAndConvert();
  } catch (const Failure& failure) {
    HandleUnrecoverable(failure);
  }
  // The conversion ends the run itself while ConvertOnlyFlag is 1.
  EndProgram();
}

}  // namespace halfcell

#include "survey/split_command.h"

#include <string>

#include "platform/files.h"
#include "platform/run_end.h"
#include "shell/errors.h"
#include "shell/failure.h"
#include "survey/split_capture.h"
#include "textrec/text_file.h"

namespace halfcell {
namespace {

// Status lines come with the blanks that cover a longer earlier text on the screen.
std::string Trimmed(std::string_view line) {
  std::size_t end = line.find_last_not_of(' ');
  return std::string(line.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

}  // namespace

int RunSplitCommand(const std::string& capture_name, const MessageSink& say) {
  StepScope step("SplitCapture");
  try {
    int count = 0;
    {
      InputFile capture(capture_name);
      if (!CaptureHeadIsValid(capture)) {
        say("halfcell: " + capture_name + " is not a capture (its first line does not end in " +
            "the start character); nothing written");
        return 1;
      }
      count = SplitSurveys(capture, [&](std::string_view line) {
        if (line.starts_with("opening file ")) say(Trimmed(line));
      });
      capture.Close();
    }
    DeleteFile(capture_name);
    say(std::to_string(count) + " file(s) created; " + capture_name + " deleted");
    return 0;
  } catch (const Failure& failure) {
    DiscardAllFiles();
    say("halfcell: " + std::string(ErrorMessageText(failure.number)) + " in " + failure.where +
        "; the capture " + capture_name + " is kept whole");
    return 1;
  }
}

}  // namespace halfcell

#include "survey/split_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "ground/errors.h"
#include "ground/failure.h"
#include "ground/printable.h"
#include "platform/files.h"
#include "platform/run_end.h"
#include "survey/split_capture.h"
#include "textrec/text_file.h"

namespace halfcell {
namespace {

// Status lines come with the blanks that cover a longer earlier text on the screen.
std::string Trimmed(std::string_view line) {
  std::size_t end = line.find_last_not_of(' ');
  return std::string(line.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

constexpr char kSplitUsage[] = "usage: halfcell split CAPTURE";

// What is wrong with the arguments, or "" when they are one capture's name. A name that
// begins with '-' is taken for an option (a capture is named hh_mm_ss.tmp), and "-" for
// standard input, which a capture never comes from.
std::string UsageMistake(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments[0].empty()) return "no CAPTURE given";
  for (const std::string& argument : arguments) {
    if (argument.size() > 1 && argument[0] == '-') {
      return "unknown option '" + Printable(argument) + "'";
    }
  }
  if (arguments.size() > 1) return "unexpected argument '" + Printable(arguments[1]) + "'";
  if (arguments[0] == "-") return "unexpected argument '-'";
  return "";
}

}  // namespace

int SplitKeptCapture(const std::string& capture_name, const MessageSink& say) {
  StepScope step("SplitCapture");
  bool opened = false;
  try {
    int count = 0;
    {
      InputFile capture(capture_name);
      opened = true;
      if (!CaptureHeadIsValid(capture)) {
        say(Printable(capture_name) + ": not a capture (its first line does not end in " +
            "the start character); nothing written");
        return 1;
      }
      count = SplitSurveys(capture, [&](std::string_view line) {
        // The conversion's own lines would only repeat the names; a wait for the directory's
        // lock is worth saying.
        if (!line.starts_with("creating ")) say(Trimmed(line));
      });
      capture.Close();
    }
    DeleteFile(capture_name);
    say(std::to_string(count) + " file(s) created; " + Printable(capture_name) + " deleted");
    return 0;
  } catch (const Failure& failure) {
    DiscardAllFiles();
    // The capture leads the line whichever survey file failed: it is what the user named,
    // and what is split again.
    std::string line = Printable(capture_name) + ": error " + std::to_string(failure.number) +
                       ": " + std::string(ErrorMessageText(failure.number));
    if (failure.where != nullptr) line.append(" (in ").append(failure.where).append(")");
    if (opened)
      line.append("; the capture ").append(Printable(capture_name)).append(" is kept whole");
    say(line);
    return 1;
  }
}

int RunSplitCommand(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::printf("%s\n", kSplitUsage);
    return 0;
  }
  if (const std::string what = UsageMistake(arguments); !what.empty()) {
    std::fprintf(stderr, "halfcell split: %s; %s\n", what.c_str(), kSplitUsage);
    return 2;
  }
  return SplitKeptCapture(arguments[0], [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  });
}

}  // namespace halfcell

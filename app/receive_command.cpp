#include "app/receive_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "app/command_line.h"
#include "app/headless.h"
#include "app/receive_face.h"
#include "devices/serial.h"
#include "ground/ascii.h"
#include "ground/errors.h"
#include "ground/failure.h"
#include "platform/run_end.h"
#include "reception/reception.h"
#include "reception/reception_face.h"
#include "reception/waiting_states.h"
#include "shell/console_operations.h"
#include "survey/convert_survey.h"

namespace halfcell {
namespace {

using receive::LineReceptionFace;
using receive::Say;

constexpr char kReceiveUsage[] =
    "usage: halfcell receive [--port DEVICE|COM1|COM2] [--dir DIR] [--timeout SECONDS] "
    "[--keep-going]";

// An empty device leaves the port's present mapping alone, and a timeout of 0 means none was
// given, since ReadOptions accepts only 1 and up.
struct Options {
  int port = 1;
  std::string device;  // a device given by path, mapped to port 1
  std::string directory = ".";
  int timeout_seconds = 0;
  bool keep_going = false;
};

int UsageError(const std::string& text) {
  std::fprintf(stderr, "halfcell receive: %s; %s\n", text.c_str(), kReceiveUsage);
  return 2;
}

// Returns 0 when all arguments were taken, or 2 after the usage error has been printed; the caller
// must not go on with the options in that case.
int ReadOptions(const std::vector<std::string>& arguments, Options& options) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool takes_value = argument == "--port" || argument == "--dir" || argument == "--timeout";
    // Tested once for all three options, so that each ++i below stays within the arguments.
    if (takes_value && (i + 1 >= arguments.size() || arguments[i + 1].empty())) {
      return UsageError("'" + argument + "' needs a value");
    }
    if (argument == "--port") {
      const std::string& port = arguments[++i];
      const std::string upper = platform::AsciiUpper(port);
      if (upper == "COM1" || upper == "COM2") {
        options.port = upper == "COM1" ? 1 : 2;
      } else {
        options.port = 1;
        options.device = port;
      }
    } else if (argument == "--dir") {
      options.directory = arguments[++i];
    } else if (argument == "--timeout") {
      const std::string& text = arguments[++i];
      int seconds = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
      // from_chars stops at the first character that is no digit: "30s" yields 30 with the end at
      // the "s", so the end test refuses it. A number too large for int sets the error, and 0 or a
      // negative one fails the last test.
      if (error != std::errc{} || end != text.data() + text.size() || seconds < 1) {
        return UsageError("--timeout wants whole seconds from 1, not '" + Printable(text) + "'");
      }
      options.timeout_seconds = seconds;
    } else if (argument == "--keep-going") {
      options.keep_going = true;
    } else {
      return UsageError((argument.size() > 1 && argument[0] == '-' ? "unknown option '"
                                                                   : "unexpected argument '") +
                        Printable(argument) + "'");
    }
  }
  return 0;
}

// NoteSurvey is handed only the output name, so it finds the face here; null except while
// RunReceiveCommand has one registered.
LineReceptionFace* the_face = nullptr;

void NoteSurvey(const std::string& output_base) {
  if (the_face != nullptr) the_face->SurveyWritten(output_base);
}

// A failure that no step of the reception answered (one inside its error handler).
int ReportFailure(const Failure& failure) {
  DiscardAllFiles();
  const std::string capture = Reception().capture_file_name;
  Say((capture.empty() ? "" : Printable(capture) + ": ") + "error " +
      std::to_string(failure.number) + ": " + std::string(ErrorMessageText(failure.number)) +
      (failure.where != nullptr ? std::string(" (in ") + failure.where + ")" : ""));
  return kFailedRunStatus;
}

// The status texts of the flows stand on row 12.
std::string LastScreenMessage() {
  std::string text = TheScreen().RowText(12);
  const std::size_t first = text.find_first_not_of(' ');
  // A blank row gets a general text. Past this point the row has a character other than a space,
  // so the trim at the end cannot fail to find one.
  if (first == std::string::npos) return "reception failed";
  text.erase(0, first);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A logger that fell silent half-way: what arrived is all there is of the transmission, so
// the capture stays, closed and on the disk, for a look or a split by hand.
int KeepStalledCapture(int timeout_seconds) {
  KeepCaptureInProgress();
  SwitchEventsOff();
  try {
    CloseAllFiles();
  } catch (const Failure& failure) {
    return ReportFailure(failure);
  }
  const std::string capture = Reception().capture_file_name;
  struct stat status {};
  const long long bytes = stat(capture.c_str(), &status) == 0 ? status.st_size : 0;
  Say(Printable(capture) + ": nothing from the logger for " + std::to_string(timeout_seconds) +
      " s; the capture is kept with " + std::to_string(bytes) + " bytes");
  return kTimedOutStatus;
}

// One transmission into the current directory; its exit status.
int ReceiveOne(LineReceptionFace& face) {
  face.BeginPass();
  try {
    ReceiveFromLogger();
  } catch (const ProgramExit& exit) {
    if (exit.status != 0 && !face.ReportedFailure()) {
      // A failure the flow shows on the screen only, such as a capture whose head is
      // missing: its text is the screen's.
      const std::string capture = Reception().capture_file_name;
      Say(Printable((capture.empty() ? "" : capture + ": ") + LastScreenMessage()));
    }
    if (exit.status == 0) Say(std::to_string(face.Surveys()) + " file(s) created");
    return exit.status;
  } catch (const WaitDeadlinePassed&) {
    HeadlessRun::SetDeadline(0);
    HeadlessRun::SetSilenceLimit(0);
    if (face.Started()) return KeepStalledCapture(face.TimeoutSeconds());
    // As an abort by the user: the capture, which holds nothing yet, goes with the port.
    AbortReception();
    Say("no transmission within the timeout");
    return kTimedOutStatus;
  } catch (const Failure& failure) {
    return ReportFailure(failure);
  }
  return 0;  // ReceiveFromLogger never returns
}

// The stamp takes 19 characters and so fits the buffer. Local time can repeat when clocks are set
// back, one more reason why a name may already be taken.
std::string LocalStamp(long long epoch_seconds) {
  const std::time_t time = static_cast<std::time_t>(epoch_seconds);
  std::tm local{};
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d_%H_%M_%S", &local);
  return text;
}

// A directory of its own, never one an earlier transmission holds.
std::optional<std::string> MakeTransmissionDirectory(const std::string& directory,
                                                     long long epoch_seconds) {
  const std::string name = TransmissionDirectoryName(directory, epoch_seconds);
  for (int attempt = 1; attempt < 100; ++attempt) {
    const std::string candidate = attempt == 1 ? name : name + "_" + std::to_string(attempt);
    if (mkdir(candidate.c_str(), 0777) == 0) return candidate;
    if (errno != EEXIST) break;
  }
  Say(Printable(directory) +
      ": cannot create a directory for the next transmission: " + std::strerror(errno));
  return std::nullopt;
}

// The capture of a pass that never saw the start holds nothing: it goes, and so does the
// directory that was made for it.
void ClearUnusedDirectory(const std::string& path) {
  const std::string capture = Reception().capture_file_name;
  struct stat status {};
  if (!capture.empty() && stat((path + "/" + capture).c_str(), &status) == 0 &&
      status.st_size == 0) {
    unlink((path + "/" + capture).c_str());
  }
  rmdir(path.c_str());  // only when empty
}

int SayDirectoryError(const std::string& directory) {
  Say(Printable(directory) + ": " + std::strerror(errno));
  return kFailedRunStatus;
}

int KeepGoing(LineReceptionFace& face, const std::string& home) {
  for (;;) {
    const std::optional<std::string> made = MakeTransmissionDirectory(home, std::time(nullptr));
    if (!made) return kFailedRunStatus;
    if (chdir(made->c_str()) != 0) return SayDirectoryError(*made);
    int status = 0;
    try {
      status = ReceiveOne(face);
    } catch (const platform::EndingSignal&) {
      DiscardAllFiles();
      if (chdir(home.c_str()) == 0 && !face.Started()) ClearUnusedDirectory(*made);
      throw;
    }
    if (chdir(home.c_str()) != 0) return SayDirectoryError(home);
    if (!face.Started()) {
      ClearUnusedDirectory(*made);
      return status;  // the port could not be opened or watched: nothing to go on with
    }
    // Named for the moment the transmission began rather than the wait before it.
    const std::string named = TransmissionDirectoryName(home, face.StartTime());
    if (named != *made && access(named.c_str(), F_OK) != 0) {
      if (rename(made->c_str(), named.c_str()) == 0) {
        Say("transmission kept in " + Printable(named));
      }
    } else {
      Say("transmission kept in " + Printable(*made));
    }
  }
}

}  // namespace

// "logs" and "logs/" both give "logs/" and the stamp; an empty directory gives the stamp alone, a
// name relative to the current directory.
std::string TransmissionDirectoryName(const std::string& directory, long long epoch_seconds) {
  return directory + (directory.empty() || directory.back() == '/' ? "" : "/") +
         LocalStamp(epoch_seconds);
}

int RunReceiveCommand(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::printf("%s\n", kReceiveUsage);
    return 0;
  }
  Options options;
  if (const int status = ReadOptions(arguments, options)) return status;
  if (!options.device.empty()) platform::MapSerialPort(options.port, options.device);
  if (chdir(options.directory.c_str()) != 0) {
    std::fprintf(stderr, "halfcell receive: --dir %s: %s\n", Printable(options.directory).c_str(),
                 std::strerror(errno));
    return 2;
  }
  LineReceptionFace face(options.port, options.timeout_seconds);
  the_face = &face;
  UseReceptionFace(&face);
  ObserveConversions(NoteSurvey);
  int status = 0;
  try {
    if (options.keep_going) {
      char* here = getcwd(nullptr, 0);
      const std::string home = here != nullptr ? here : ".";
      std::free(here);
      status = KeepGoing(face, home);
    } else {
      status = ReceiveOne(face);
    }
  } catch (...) {
    ObserveConversions(nullptr);
    UseReceptionFace(nullptr);
    the_face = nullptr;
    throw;
  }
  ObserveConversions(nullptr);
  UseReceptionFace(nullptr);
  the_face = nullptr;
  return status;
}

}  // namespace halfcell

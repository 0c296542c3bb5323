#include "app/convert_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "app/command_line.h"
#include "grid/convert_survey.h"
#include "grid/records.h"
#include "grid/tokens.h"
#include "ground/ascii.h"
#include "ground/errors.h"
#include "platform/name_encoding.h"
#include "platform/run_end.h"
#include "shell/failure.h"
#include "survey/convert_existing.h"
#include "textrec/field_reader.h"
#include "textrec/text_file.h"
#include "textrec/value.h"

namespace halfcell {
namespace {

constexpr char kConvertUsage[] =
    "usage: halfcell convert [-o DIR] [-j N] [-q] [--json] [--no-backup] FILE...";

struct Options {
  std::string output_directory;
  int jobs = 0;
  bool quiet = false;
  bool json = false;
  bool backup = true;
  std::vector<std::string> files;
};

struct Survey {
  std::string typed;  // as given, for the report
  // In the program's characters (code page 437), as option 2 would have them typed.
  std::string base;
  std::string output_base;
  bool representable = true;  // every character of the name has its code page 437 byte
};

// The command line holds names in the locale's encoding; the program's are code page 437.
std::optional<std::string> InProgramCharacters(const std::string& name) {
  if (!platform::LocaleNamesAreUtf8()) return name;
  return platform::ExactProgramNameOf(name);
}

std::string OnDisk(const std::string& name) {
  return platform::LocaleNamesAreUtf8() ? platform::DiskNameOf(name) : name;
}

struct Result {
  bool converted = false;
  int nx = 0;
  int ny = 0;
  long readings = 0;
  float minimum = 0;
  float maximum = 0;
  int number = 0;
  std::string where;
  long line = 0;
  std::string lost;  // a worker that gave no result: why
};

int UsageError(const std::string& text) {
  std::fprintf(stderr, "halfcell convert: %s; %s\n", text.c_str(), kConvertUsage);
  return 2;
}

std::optional<int> PositiveNumber(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

// Returns the exit status of a usage error, or 0.
int ReadOptions(const std::vector<std::string>& arguments, Options& options) {
  bool only_files = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (only_files || argument.empty() || argument[0] != '-' || argument == "-") {
      options.files.push_back(argument);
      continue;
    }
    const bool takes_value = argument == "-o" || argument == "-j";
    if (takes_value && i + 1 >= arguments.size()) {
      return UsageError("'" + argument + "' needs a value");
    }
    if (argument == "--") {
      only_files = true;
    } else if (argument == "-o") {
      options.output_directory = arguments[++i];
    } else if (argument == "-j") {
      const std::optional<int> jobs = PositiveNumber(arguments[++i]);
      if (!jobs)
        return UsageError("-j wants a whole number from 1, not '" + Printable(arguments[i]) + "'");
      options.jobs = *jobs;
    } else if (argument == "-q") {
      options.quiet = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--no-backup") {
      options.backup = false;
    } else {
      return UsageError("unknown option '" + Printable(argument) + "'");
    }
  }
  if (options.files.empty()) return UsageError("no FILE given");
  return 0;
}

// The name as typed, without an extension .raw in any letter case: the base name option 2
// wants. The outputs take it as typed, or its last part inside -o DIR.
Survey SurveyNamed(const std::string& typed, const std::string& output_directory) {
  const std::optional<std::string> name = InProgramCharacters(typed);
  const std::optional<std::string> directory = InProgramCharacters(output_directory);
  Survey survey{typed, name.value_or(typed), "", name && directory};
  const std::string& base = survey.base;
  if (base.size() > 4 && platform::AsciiUpper(base.substr(base.size() - 4)) == ".RAW") {
    survey.base = base.substr(0, base.size() - 4);
  }
  survey.output_base = survey.base;
  if (!output_directory.empty()) {
    const std::size_t slash = survey.base.rfind('/');
    const std::string own =
        slash == std::string::npos ? survey.base : survey.base.substr(slash + 1);
    survey.output_base = output_directory + (output_directory.back() == '/' ? "" : "/") + own;
  }
  return survey;
}

class TextSource final : public ByteSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) override {
    const std::size_t n = std::min(capacity, text_.size());
    std::memcpy(buffer, text_.data(), n);
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
};

Result ConvertOne(const Survey& survey, bool backup) {
  Result result;
  if (!survey.representable) {
    result.number = err::kBadFileName;
    return result;
  }
  ConvertOnlyFlag = 0;
  try {
    ConvertNamedSurvey(survey.base, survey.output_base, backup);
    result.converted = true;
    result.nx = static_cast<int>(Counters.nx);
    result.ny = static_cast<int>(Counters.ny);
    result.readings = static_cast<long>(Counters.readings);
    result.minimum = Counters.minimum;
    result.maximum = Counters.maximum;
  } catch (const Failure& failure) {
    DiscardAllFiles();
    result.number = failure.number;
    result.where = failure.where != nullptr ? failure.where : "";
    if ((failure.number == err::kOverflow || failure.number == err::kTypeMismatch) &&
        result.where == "ConvertSurvey") {
      result.line = FailingFieldLine(survey.base + ".raw");
    }
  }
  return result;
}

// A worker's result travels to the parent as one line of fields.
std::string Encode(const Result& r) {
  std::ostringstream out;
  char minimum[32];
  char maximum[32];
  std::snprintf(minimum, sizeof minimum, "%.9g", r.minimum);
  std::snprintf(maximum, sizeof maximum, "%.9g", r.maximum);
  out << r.converted << ' ' << r.nx << ' ' << r.ny << ' ' << r.readings << ' ' << minimum << ' '
      << maximum << ' ' << r.number << ' ' << r.line << ' ' << r.where << '\n';
  return out.str();
}

std::optional<Result> Decode(const std::string& text) {
  std::istringstream in(text);
  Result r;
  std::string minimum;
  std::string maximum;
  if (!(in >> r.converted >> r.nx >> r.ny >> r.readings >> minimum >> maximum >> r.number >>
        r.line)) {
    return std::nullopt;
  }
  r.minimum = std::strtof(minimum.c_str(), nullptr);
  r.maximum = std::strtof(maximum.c_str(), nullptr);
  in >> r.where;
  return r;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonNumber(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

class Reporter {
 public:
  Reporter(const Options& options, std::size_t total)
      : options_(options), total_(total), bar_(!options.quiet && total > 4 && isatty(2)) {}

  void Report(const Survey& survey, const Result& r) {
    ++done_;
    if (!r.converted) failed_ = true;
    if (options_.json) std::fputs(JsonLine(survey, r).c_str(), stdout);
    if (!options_.quiet) {
      if (bar_) std::fputs("\r\x1b[K", stderr);
      std::fputs(TextLine(survey, r).c_str(), stderr);
      if (bar_) DrawBar();
    }
  }

  void Finish() {
    if (bar_ && !options_.quiet) std::fputs("\r\x1b[K", stderr);
    std::fflush(stdout);
  }

  bool Failed() const { return failed_; }

 private:
  const Options& options_;
  std::size_t total_;
  bool bar_;
  std::size_t done_ = 0;
  bool failed_ = false;

  static std::string TextLine(const Survey& survey, const Result& r) {
    const std::string name = Printable(survey.typed);
    if (!r.lost.empty()) return name + ": not converted: " + r.lost + "\n";
    if (!r.converted) {
      std::string line = name;
      if (r.line > 0) {
        line += ':';
        line += std::to_string(r.line);
      }
      line += ": error ";
      line += std::to_string(r.number);
      line += ": ";
      line += ErrorMessageText(static_cast<ErrorNumber>(r.number));
      if (!r.where.empty()) line += " (in " + r.where + ")";
      return line + "\n";
    }
    const long cells = static_cast<long>(r.nx) * r.ny;
    std::string line = name + ": " + std::to_string(r.nx) + " x " + std::to_string(r.ny) + ", " +
                       std::to_string(r.readings) + " readings";
    if (cells > r.readings) line += ", " + std::to_string(cells - r.readings) + " missing";
    const std::string out = Printable(OnDisk(survey.output_base));
    return line + " -> " + out + ".grd, " + out + ".dat\n";
  }

  static std::string JsonLine(const Survey& survey, const Result& r) {
    std::string line = "{\"file\": " + JsonString(survey.typed);
    if (!r.lost.empty()) return line + ", \"error\": {\"message\": " + JsonString(r.lost) + "}}\n";
    if (!r.converted) {
      line += ", \"error\": {\"number\": " + std::to_string(r.number) + ", \"message\": " +
              JsonString(std::string(ErrorMessageText(static_cast<ErrorNumber>(r.number)))) +
              ", \"step\": " + JsonString(r.where);
      if (r.line > 0) line += ", \"line\": " + std::to_string(r.line);
      return line + "}}\n";
    }
    const long cells = static_cast<long>(r.nx) * r.ny;
    const std::string out = OnDisk(survey.output_base);
    line += ", \"outputs\": [" + JsonString(out + ".grd") + ", " + JsonString(out + ".dat") + "]";
    line += ", \"nx\": " + std::to_string(r.nx) + ", \"ny\": " + std::to_string(r.ny);
    line += ", \"readings\": " + std::to_string(r.readings);
    line += ", \"missing\": " + std::to_string(cells - r.readings);
    // Without a reading the range is the conversion's starting values: not a range at all.
    line += ", \"min\": " + (r.readings > 0 ? JsonNumber(r.minimum) : std::string("null"));
    line += ", \"max\": " + (r.readings > 0 ? JsonNumber(r.maximum) : std::string("null"));
    return line + "}\n";
  }

  void DrawBar() {
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(done_ * kWidth / total_);
    std::string bar(1, '[');
    bar.append(filled, '#').append(kWidth - filled, '.');
    bar += "] " + std::to_string(done_) + "/" + std::to_string(total_);
    std::fputs(bar.c_str(), stderr);
  }
};

std::string OutputKey(const Survey& survey) { return platform::AsciiUpper(survey.output_base); }

struct Worker {
  pid_t pid;
  int pipe;
  std::size_t index;
  std::string received;
};

// Reaps one worker that has ended and gives its result; a worker that died without a result
// (a signal, a crash) reports the failure as one of the file's.
std::pair<std::size_t, Result> Reap(std::vector<Worker>& workers) {
  for (;;) {
    std::vector<pollfd> fds;
    for (const Worker& worker : workers) fds.push_back({worker.pipe, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      platform::CheckEndingSignal();
      continue;
    }
    for (std::size_t i = 0; i < workers.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Worker& worker = workers[i];
      char buffer[512];
      const ssize_t got = read(worker.pipe, buffer, sizeof buffer);
      if (got > 0) {
        worker.received.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      close(worker.pipe);
      int status = 0;
      while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
      }
      std::optional<Result> result = Decode(worker.received);
      const std::size_t index = worker.index;
      workers.erase(workers.begin() + static_cast<long>(i));
      if (!result) {
        // No error number fits: say what happened to the worker instead.
        Result lost;
        lost.lost = WIFSIGNALED(status)
                        ? "its worker was ended by signal " + std::to_string(WTERMSIG(status))
                        : "its worker ended without a result";
        result = lost;
      }
      return {index, *result};
    }
  }
}

void StopWorkers(std::vector<Worker>& workers) {
  for (const Worker& worker : workers) kill(worker.pid, SIGTERM);
  for (const Worker& worker : workers) {
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(worker.pipe);
  }
  workers.clear();
}

// Results come in any order; they are reported in the order the files were named.
void ConvertInWorkers(const std::vector<Survey>& surveys, int jobs, bool backup,
                      Reporter& reporter) {
  std::vector<Worker> workers;
  std::map<std::size_t, Result> finished;
  std::set<std::string> running_outputs;
  std::size_t next = 0;
  std::size_t reported = 0;
  try {
    while (reported < surveys.size()) {
      while (next < surveys.size() && static_cast<int>(workers.size()) < jobs &&
             running_outputs.count(OutputKey(surveys[next])) == 0) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) break;
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid < 0) {
          close(ends[0]);
          close(ends[1]);
          break;
        }
        if (pid == 0) {
          close(ends[0]);
          std::string line;
          try {
            line = Encode(ConvertOne(surveys[next], backup));
          } catch (const platform::EndingSignal& signal) {
            DiscardAllFiles();
            _exit(128 + signal.number);
          }
          const char* at = line.data();
          std::size_t left = line.size();
          while (left > 0) {
            const ssize_t put = write(ends[1], at, left);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) break;
            at += put;
            left -= static_cast<std::size_t>(put);
          }
          _exit(0);
        }
        close(ends[1]);
        workers.push_back({pid, ends[0], next, ""});
        running_outputs.insert(OutputKey(surveys[next]));
        ++next;
      }
      if (workers.empty() && next < surveys.size()) {
        // No worker could be started: this one is converted here.
        finished[next] = ConvertOne(surveys[next], backup);
        ++next;
      } else if (!workers.empty()) {
        auto [index, result] = Reap(workers);
        running_outputs.erase(OutputKey(surveys[index]));
        finished[index] = result;
      }
      for (auto it = finished.find(reported); it != finished.end(); it = finished.find(reported)) {
        reporter.Report(surveys[reported], it->second);
        finished.erase(it);
        ++reported;
      }
    }
  } catch (const platform::EndingSignal&) {
    StopWorkers(workers);
    throw;
  }
}

}  // namespace

long FailingFieldLine(const std::string& survey_name) {
  InputFile survey(survey_name);
  long line_number = 0;
  while (!AtEnd(survey)) {
    const std::string line = ReadLine(survey);
    ++line_number;
    TextSource source(line);
    FieldReader fields(source, false);
    std::string storage;
    while (!AtEnd(fields)) {
      const std::string_view field = ReadTextField(fields, storage);
      if (KindOf(field) != TokenKind::kReading) continue;
      try {
        StoreSingle(ValueOf(field));
      } catch (const Failure&) {
        return line_number;
      }
    }
  }
  return 0;
}

int RunConvertCommand(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && arguments[0] == "--help") {
    std::printf("%s\n", kConvertUsage);
    return 0;
  }
  Options options;
  if (const int status = ReadOptions(arguments, options)) return status;
  if (!options.output_directory.empty() && access(options.output_directory.c_str(), W_OK) != 0) {
    std::fprintf(stderr, "halfcell convert: -o %s: %s\n",
                 Printable(options.output_directory).c_str(), std::strerror(errno));
    return 2;
  }
  std::vector<Survey> surveys;
  for (const std::string& file : options.files) {
    surveys.push_back(SurveyNamed(file, options.output_directory));
  }
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  const int jobs = options.jobs > 0 ? options.jobs : static_cast<int>(cores > 0 ? cores : 1);
  Reporter reporter(options, surveys.size());
  if (jobs == 1 || surveys.size() == 1) {
    for (const Survey& survey : surveys)
      reporter.Report(survey, ConvertOne(survey, options.backup));
  } else {
    ConvertInWorkers(surveys, jobs, options.backup, reporter);
  }
  reporter.Finish();
  return reporter.Failed() ? 1 : 0;
}

}  // namespace halfcell

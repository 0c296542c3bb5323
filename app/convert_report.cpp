#include "app/convert_report.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "app/command_line.h"
#include "ground/ascii.h"
#include "ground/errors.h"
#include "platform/name_encoding.h"

namespace halfcell::convert {
namespace {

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

// Nine significant digits are enough to read the same float back.
std::string JsonNumber(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// The name of the outputs on disk: the program's characters in the locale's encoding.
std::string OnDisk(const std::string& name) {
  return platform::LocaleNamesAreUtf8() ? platform::DiskNameOf(name) : name;
}

// The survey file a name stands for, as typed: the name itself when it ends in .raw in any
// letter case, otherwise the name with .raw, the file the conversion looks for.
std::string SurveyFileOf(const std::string& typed) {
  const bool has_extension =
      typed.size() > 4 && platform::AsciiUpper(typed.substr(typed.size() - 4)) == ".RAW";
  return has_extension ? typed : typed + ".raw";
}

// A 53 while the survey is looked for and opened means that no spelling of it was found.
bool SurveyNotFound(const Result& r) {
  return r.number == err::kFileNotFound && (r.where == "BackupFile" || r.where == "ConvertSurvey");
}

std::string TextLine(const Survey& survey, const Result& r) {
  const std::string name = Printable(survey.typed);
  if (!r.lost.empty()) return name + ": not converted: " + r.lost + "\n";
  if (!r.converted) {
    // A line number is one of the survey file's, so the file itself is named before it.
    std::string line = r.line > 0 ? Printable(SurveyFileOf(survey.typed)) : name;
    if (r.line > 0) {
      line += ':';
      line += std::to_string(r.line);
    }
    line += ": error ";
    line += std::to_string(r.number);
    line += ": ";
    line += ErrorMessageText(static_cast<ErrorNumber>(r.number));
    if (!r.where.empty()) line += " (in " + r.where + ")";
    if (SurveyNotFound(r)) {
      line += "; looked for " + Printable(SurveyFileOf(survey.typed)) + " in any letter case";
    }
    return line + "\n";
  }
  const long cells = static_cast<long>(r.nx) * r.ny;
  std::string line = name + ": " + std::to_string(r.nx) + " x " + std::to_string(r.ny) + ", " +
                     std::to_string(r.readings) + " readings";
  if (cells > r.readings) line += ", " + std::to_string(cells - r.readings) + " missing";
  const std::string out = Printable(OnDisk(survey.output_base));
  return line + " -> " + out + ".grd, " + out + ".dat\n";
}

std::string JsonLine(const Survey& survey, const Result& r) {
  std::string line = "{\"file\": " + JsonString(survey.typed);
  if (!r.lost.empty()) {
    return line + ", \"error\": {\"message\": " + JsonString(r.lost) +
           ", \"file\": " + JsonString(SurveyFileOf(survey.typed)) + "}}\n";
  }
  if (!r.converted) {
    line += ", \"error\": {\"number\": " + std::to_string(r.number) + ", \"message\": " +
            JsonString(std::string(ErrorMessageText(static_cast<ErrorNumber>(r.number)))) +
            ", \"file\": " + JsonString(SurveyFileOf(survey.typed)) +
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

}  // namespace

// The options are held by reference and must outlive the reporter.
Reporter::Reporter(const Options& options, std::size_t total)
    : options_(options), total_(total), bar_(!options.quiet && total > 4 && isatty(2)) {}

// The bar is erased first, so the result line takes its place and the bar is drawn again below it.
// The failure is noted even when -q silences the line.
void Reporter::Report(const Survey& survey, const Result& r) {
  ++done_;
  if (!r.converted) failed_ = true;
  if (options_.json) std::fputs(JsonLine(survey, r).c_str(), stdout);
  if (!options_.quiet) {
    if (bar_) std::fputs("\r\x1b[K", stderr);
    std::fputs(TextLine(survey, r).c_str(), stderr);
    if (bar_) DrawBar();
  }
}

void Reporter::Finish() {
  if (bar_ && !options_.quiet) std::fputs("\r\x1b[K", stderr);
  std::fflush(stdout);
}

// Division rounds down, so the bar is full only at the last file: 3 of 8 gives 90 / 8 = 11 marks
// and 19 dots. The total is above 4 whenever a bar is drawn, so it is never a zero divisor. No
// newline follows, which lets the next "\r" return to the bar's start.
void Reporter::DrawBar() {
  constexpr int kWidth = 30;
  const int filled = static_cast<int>(done_ * kWidth / total_);
  std::string bar(1, '[');
  bar.append(filled, '#').append(kWidth - filled, '.');
  bar += "] " + std::to_string(done_) + "/" + std::to_string(total_);
  std::fputs(bar.c_str(), stderr);
}

}  // namespace halfcell::convert

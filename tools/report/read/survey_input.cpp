#include "tools/report/read/survey_input.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "grid/convert.h"
#include "ground/ascii.h"
#include "ground/errors.h"
#include "tools/report/read/outputs_in_place.h"

namespace halfcell::report {
namespace {

bool SameLetters(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  return platform::AsciiUpper(a) == platform::AsciiUpper(b);
}

std::string WithoutExtension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

// The file must be a regular file we may read: GDAL's own message for a directory or a file
// without permission would only say that it is not a grid.
std::time_t CheckReadable(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) throw ReportError(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) throw ReportError(std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode)) throw ReportError("not a regular file");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw ReportError(std::strerror(errno));
  std::fclose(f);
  return info.st_mtime;
}

LoadedSurvey ReadGrid(const std::string& path, std::time_t date) {
  LoadedSurvey survey;
  survey.grid_path = path;
  survey.base = WithoutExtension(path);
  survey.date = date;
  survey.grid = ReadSurveyGrid(path);
  return survey;
}

}  // namespace

std::string FindAnyCase(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) return path;
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.empty()) return path;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return path;
  std::string found = path;
  while (dirent* entry = readdir(dir)) {
    if (SameLetters(entry->d_name, last)) {
      found = directory + entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

std::string OutputBase(const std::string& file) { return WithoutExtension(FindAnyCase(file)); }

bool IsSurveyName(const std::string& path) {
  return path.size() >= 4 && SameLetters(path.substr(path.size() - 4), ".raw");
}

LoadedSurvey LoadSurvey(const std::string& file,
                        const std::function<void(const std::string&)>& progress) {
  const std::string on_disk = FindAnyCase(file);
  if (!IsSurveyName(file)) return ReadGrid(on_disk, CheckReadable(on_disk));

  // The survey is only read, so unlike halfcell's option 2 no backup is made first.
  const std::time_t date = CheckReadable(on_disk);
  const std::string base = WithoutExtension(on_disk);
  // Held from the conversion to the read of its grid: a split of halfcell's in the directory
  // waits for both, and cannot replace the grid between them.
  const DirectoryTurn turn(base);
  try {
    // By the name on disk: a twin of another case beside it is another survey.
    ConvertSurveyFileNamed(
        on_disk,
        [&](std::string_view line) {
          // The blanks that cover a longer earlier text on halfcell's screen mean nothing here.
          const std::size_t end = line.find_last_not_of(' ');
          progress(std::string(line.substr(0, end == std::string_view::npos ? 0 : end + 1)));
        },
        base);
  } catch (const Failure& failure) {
    // As halfcell convert says it, after the file's name.
    throw ReportError("error " + std::to_string(failure.number) + ": " +
                      std::string(ErrorMessageText(failure.number)) + " (in " +
                      (failure.where != nullptr ? failure.where : "ConvertSurvey") + ")");
  }
  // The grid is written under its exact name, beside any of another spelling.
  return ReadGrid(base + ".grd", date);
}

std::string DateText(std::time_t date) {
  std::tm local{};
  localtime_r(&date, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

}  // namespace halfcell::report

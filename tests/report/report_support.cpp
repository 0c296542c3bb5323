/*
 * Writes the two grid text formats that the report tests feed in, and runs shell commands,
 * collecting exit status, standard output and standard error. Both writers build the whole text in
 * memory and then write it in binary mode, so the CR and LF bytes placed by hand reach the file
 * unchanged. RunReportTool only adds the quoted binary path and goes through RunCommand, which
 * reads the error text back with ReadFile.
 */
#include "report/report_support.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace halfcell::report::test {

void WriteDsaaGrid(const std::filesystem::path& path,
                   const std::vector<std::vector<double>>& rows) {
  const int ny = static_cast<int>(rows.size());
  const int nx = ny > 0 ? static_cast<int>(rows[0].size()) : 0;
  double low = 10000, high = -10000;
  for (const auto& row : rows) {
    for (double v : row) {
      if (std::isnan(v)) continue;
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  std::ostringstream out;
  out << "DSAA\r\n " << nx << "  " << ny << " \r\n0 " << nx - 1 << "\r\n0 " << ny - 1 << "\r\n"
      << low << " " << high << "\r\n";
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    for (double v : *row) {
      if (std::isnan(v)) {
        out << " 1.70141E+38 ";
      } else if (v < 0) {
        out << v << " ";
      } else {
        out << " " << v << " ";
      }
    }
    out << "\r\r\n";
  }
  std::ofstream(path, std::ios::binary) << out.str();
}

void WriteRawSurvey(const std::filesystem::path& path,
                    const std::vector<std::vector<double>>& rows) {
  std::ostringstream out;
  for (const auto& row : rows) {
    for (double v : row) {
      if (std::isnan(v)) {
        out << "-57296\r\n";
      } else {
        out << v << "\r\n";
      }
    }
    out << "-57328\r\n";
  }
  out << "-57312\r\n";
  std::ofstream(path, std::ios::binary) << out.str();
}

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  // The process id keeps test programs running side by side from sharing this file. Runs within
  // one process reuse the name.
  const std::filesystem::path err = std::filesystem::temp_directory_path() /
                                    ("halfcell-report-err-" + std::to_string(::getpid()) + ".txt");
  // The pipe carries standard output only, so errors go to the file. The redirection is appended
  // to the text: in "a; b" it covers just b.
  FILE* pipe = popen((command + " 2>'" + err.string() + "'").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read after pclose has waited for the command, when its error text is complete.
  result.err = ReadFile(err);
  std::filesystem::remove(err);
  return result;
}

CommandResult RunReportTool(const std::string& arguments) {
  return RunCommand(std::string("'") + HALFCELL_REPORT_BINARY + "' " + arguments);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace halfcell::report::test

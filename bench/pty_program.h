// The real program on a pseudo-terminal of its own, as in a terminal window, for the benches
// that drive it from outside: just enough of a terminal to read its texts back, the keys typed
// to it, and its end.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

// Just enough of a terminal to read the program's texts back: cursor moves, clearing and
// plain characters on 25 rows of 80; other sequences are skipped.
class Screen {
 public:
  void Feed(const std::string& bytes) {
    for (unsigned char c : bytes) Feed(c);
  }
  // Row r (1 to 25) as it stands, trailing blanks dropped.
  std::string Row(int r) const {
    std::string row = rows_[static_cast<std::size_t>(std::clamp(r, 1, 25) - 1)];
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
  }
  bool Shows(const char* text) const {
    for (const std::string& row : rows_) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  void Feed(unsigned char c) {
    if (state_ == kEscape) {
      state_ = c == '[' ? kSequence : kText;
      parameters_.clear();
      return;
    }
    if (state_ == kSequence) {
      if (c < 0x40) {
        parameters_ += static_cast<char>(c);
        return;
      }
      state_ = kText;
      if (c == 'H') {
        int row = 1, column = 1;
        std::sscanf(parameters_.c_str(), "%d;%d", &row, &column);
        row_ = std::clamp(row - 1, 0, 24);
        column_ = std::clamp(column - 1, 0, 79);
      } else if (c == 'J' && parameters_ == "2") {
        for (std::string& row : rows_) row.assign(80, ' ');
      } else if (c == 'K') {
        rows_[row_].replace(column_, 80 - column_, 80 - column_, ' ');
      }
      return;
    }
    if (c == 0x1b) {
      state_ = kEscape;
    } else if (c == '\r') {
      column_ = 0;
    } else if (c == '\n') {
      row_ = std::min(row_ + 1, 24);
    } else if (c >= 0x20 && c < 0x80 && column_ < 80) {
      rows_[row_][column_++] = static_cast<char>(c);
    }
  }

  enum State { kText, kEscape, kSequence } state_ = kText;
  std::string parameters_;
  std::vector<std::string> rows_ = std::vector<std::string>(25, std::string(80, ' '));
  int row_ = 0, column_ = 0;
};

// The program on a pseudo-terminal of 80x25 in `directory`, its screen output collected.
struct Program {
  pid_t pid = -1;
  int terminal = -1;
  Screen screen;
  int status = -1;

  // `device`, when not empty, is the program's port 1.
  Program(const fs::path& directory, const std::string& device) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
      if (chdir(directory.c_str()) != 0) _exit(127);
      if (!device.empty()) setenv("HALFCELL_COM1", device.c_str(), 1);
      setenv("TERM", "xterm", 1);
      execl(HALFCELL_BINARY, HALFCELL_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    fcntl(terminal, F_SETFL, O_NONBLOCK);
  }
  ~Program() {
    if (status < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(terminal);
  }
  void Drain() {
    char bytes[4096];
    for (ssize_t got; (got = read(terminal, bytes, sizeof bytes)) > 0;) {
      screen.Feed(std::string(bytes, static_cast<std::size_t>(got)));
    }
  }
  bool Shows(const char* text) const { return screen.Shows(text); }
  bool Ended() {
    if (status < 0 && waitpid(pid, &status, WNOHANG) != pid) status = -1;
    return status >= 0;
  }
  void Type(const char* keys) const {
    if (write(terminal, keys, std::strlen(keys)) < 0) std::perror("write");
  }
};

}  // namespace bench

// The line face of halfcell receive: what option 1 shows on its screen, said as lines on
// standard error instead. A line of progress at most every 5 s where standard error is a log,
// redrawn in place every 0.2 s where it is a terminal; each survey written, the end of the
// transmission and a failure on a line of its own. Every name and message goes through
// Printable, so that nothing from the line or the disk reaches a terminal as a control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "ground/errors.h"
#include "reception/reception_face.h"

namespace halfcell::receive {

// One line on standard error, written out at once.
void Say(const std::string& line);

class LineReceptionFace final : public ReceptionFace {
 public:
  // --timeout SECONDS: a wait for the logger longer than that, or that long a silence inside a
  // transmission, ends the pass (0: none).
  LineReceptionFace(int port, int timeout_seconds);

  int Port() override { return port_; }
  void WaitingForLogger() override;
  void StartSeen() override;
  void ChunkReceived(int chunks, std::size_t bytes) override;
  void EndSeen() override;
  void Failed(ErrorNumber number, std::string_view message, bool restarts,
              std::string_view about) override;

  void SurveyWritten(const std::string& base);
  // A transmission begins: what the pass before it counted is forgotten.
  void BeginPass();
  int Surveys() const { return surveys_; }
  int TimeoutSeconds() const { return timeout_seconds_; }
  bool Started() const { return started_; }
  bool ReportedFailure() const { return reported_failure_; }
  std::time_t StartTime() const { return start_time_; }

 private:
  std::string Progress() const;
  void EndProgressLine();

  int port_;
  int timeout_seconds_;
  bool terminal_;
  bool started_ = false;
  bool progress_shown_ = false;
  bool reported_failure_ = false;
  std::size_t bytes_ = 0;
  int chunks_ = 0;
  int surveys_ = 0;
  std::uint64_t last_progress_ms_ = 0;
  std::time_t start_time_ = 0;
};

}  // namespace halfcell::receive

// Who a reception speaks to. Option 1 has the full screen: its texts stand at their places
// and its pauses wait for a key. halfcell receive installs a line face instead: the same
// state machine tells it what happens (the wait, the start, the chunks, the failures), and it
// never waits for a key, so a restart goes on at once and a failure that would wait for one
// ends the run with status 1.
#pragma once

#include <cstddef>
#include <string_view>

#include "ground/errors.h"

namespace halfcell {

class ReceptionFace {
 public:
  virtual ~ReceptionFace() = default;
  // The port to open, instead of the prompt.
  virtual int Port() = 0;
  virtual void WaitingForLogger() = 0;
  virtual void StartSeen() = 0;
  virtual void ChunkReceived(int chunks, std::size_t bytes) = 0;
  virtual void EndSeen() = 0;
  // A failure the reception answers with `message` (number 0 for the bad character, which
  // has none). `restarts`: the reception begins again; otherwise the run ends. `about` is the
  // device or the file that it concerns ("" when neither is known).
  virtual void Failed(ErrorNumber number, std::string_view message, bool restarts,
                      std::string_view about) = 0;
};

// The face in use; nullptr (the start) is the full screen.
ReceptionFace* LineFace();
void UseReceptionFace(ReceptionFace* face);

}  // namespace halfcell

// A serial port that a test scripts: chunks of characters, line errors and overflows arrive
// when the test says so, or one scripted step at a time whenever the program finds the receive
// buffer empty, so a whole transmission can be played through the reception without a device.
// When the script is spent and the program keeps waiting, FakeSerialExhausted is thrown, so a
// test that would hang fails instead.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "devices/serial.h"
#include "ground/errors.h"

namespace halfcell::test_support {

// Thrown out of the program when it waits on a spent script; no program code catches it.
struct FakeSerialExhausted {};

class FakeSerial : public platform::SerialPort {
 public:
  // Installs itself as the port in use for its lifetime.
  FakeSerial();
  ~FakeSerial() override;
  FakeSerial(const FakeSerial&) = delete;
  FakeSerial& operator=(const FakeSerial&) = delete;

  // Now: the characters become waiting (lost while the port is closed; those beyond 512
  // waiting are dropped and the next read fails with 69).
  void Deliver(std::string_view characters);
  // Now: the next read fails with 57 (line error) or 69 (overflow); 57 wins when both wait.
  void LineError();
  void Overflow();

  // Scripted steps, taken one at a time when the program asks how many characters wait and
  // none do (or when a read wants more than are there).
  void ScriptChunk(std::string characters);
  // The characters arrive together with a line error.
  void ScriptLineError(std::string characters);
  void ScriptOverflow(std::string characters);
  // Anything the test wants to happen at that moment (a key press, a failing disk, ...).
  void ScriptAction(std::function<void()> action);
  std::size_t StepsLeft() const { return script_.size(); }

  // The open of this port fails with `number`.
  void FailOpen(int port_number, ErrorNumber number);

  int Opens() const { return opens_; }
  int Closes() const { return closes_; }
  int LastPortOpened() const { return last_port_; }
  // The sizes of the reads that asked for characters, oldest first (reads of none only look
  // for a pending error and are not listed).
  const std::deque<std::size_t>& ReadSizes() const { return read_sizes_; }

  void Open(int port_number) override;
  bool IsOpen() const override { return open_; }
  std::size_t CountWaiting() override;
  std::string Read(std::size_t n) override;
  void Close() override;
  // Not a real descriptor: it only tells the fake keyboard that a wait may end for the port,
  // whose scripted steps come when the program next asks how many characters wait.
  int ArrivalDescriptor() const override { return open_ ? kFakeArrivalDescriptor : -1; }
  static constexpr int kFakeArrivalDescriptor = 1 << 20;

 private:
  struct Step {
    std::string characters;
    ErrorNumber error = 0;
    std::function<void()> action;
  };
  // Takes the next scripted step; false when none is left.
  bool TakeStep();
  // Counts a wait on an empty buffer with nothing scripted; throws when it goes on too long.
  void NoteIdle();

  std::deque<Step> script_;
  std::map<int, ErrorNumber> open_failures_;
  std::string waiting_;
  bool line_error_ = false;
  bool overflow_ = false;
  bool open_ = false;
  int opens_ = 0;
  int closes_ = 0;
  int last_port_ = 0;
  int idle_ = 0;
  std::deque<std::size_t> read_sizes_;
};

}  // namespace halfcell::test_support

/*
 * Plays a script of steps into a receive buffer. The script does not advance by itself:
 * CountWaiting and Read take a step when they look at the port and find too little there. Once the
 * script is spent, a Read that needs more throws FakeSerialExhausted at once, and CountWaiting
 * throws it after a long run of idle looks, so a test fails instead of hanging.
 */
#include "support/fake_serial.h"

#include <utility>

namespace halfcell::test_support {
namespace {

// Waits on an empty buffer after the script is spent before the fake gives up. The program
// comes back to the port at every service point, so this many turns with nothing to do means
// it would wait forever.
constexpr int kIdleLimit = 200;

}  // namespace

FakeSerial::FakeSerial() { platform::UseSerial(this); }
FakeSerial::~FakeSerial() { platform::UseSerial(nullptr); }

void FakeSerial::Deliver(std::string_view characters) {
  if (!open_) return;
  for (char c : characters) {
    // A full buffer keeps what it holds and loses the new character.
    if (waiting_.size() >= platform::kReceiveBufferSize) {
      overflow_ = true;
    } else {
      waiting_.push_back(c);
    }
  }
  idle_ = 0;
}

void FakeSerial::LineError() { line_error_ = true; }
void FakeSerial::Overflow() { overflow_ = true; }

void FakeSerial::ScriptChunk(std::string characters) {
  script_.push_back(Step{std::move(characters), 0, nullptr});
}
void FakeSerial::ScriptLineError(std::string characters) {
  script_.push_back(Step{std::move(characters), err::kDeviceIoError, nullptr});
}
void FakeSerial::ScriptOverflow(std::string characters) {
  script_.push_back(Step{std::move(characters), err::kBufferOverflow, nullptr});
}
void FakeSerial::ScriptAction(std::function<void()> action) {
  script_.push_back(Step{"", 0, std::move(action)});
}

void FakeSerial::FailOpen(int port_number, ErrorNumber number) {
  open_failures_[port_number] = number;
}

bool FakeSerial::TakeStep() {
  if (script_.empty()) return false;
  // Taken off the queue before its action runs, so an action that looks at the port cannot start
  // the same step again.
  Step step = std::move(script_.front());
  script_.pop_front();
  idle_ = 0;
  if (step.action) step.action();
  if (step.error == err::kDeviceIoError) line_error_ = true;
  if (step.error == err::kBufferOverflow) overflow_ = true;
  Deliver(step.characters);
  return true;
}

void FakeSerial::NoteIdle() {
  if (++idle_ > kIdleLimit) throw FakeSerialExhausted{};
}

void FakeSerial::Open(int port_number) {
  auto failure = open_failures_.find(port_number);
  // The planned failure stays in the map, so every Open of this port fails.
  if (failure != open_failures_.end()) Raise(failure->second);
  if (open_) Raise(err::kFileAlreadyOpen);
  open_ = true;
  ++opens_;
  last_port_ = port_number;
  waiting_.clear();
  line_error_ = false;
  overflow_ = false;
}

std::size_t FakeSerial::CountWaiting() {
  if (!open_) return 0;
  // A pending error also counts as something to fetch, so the script waits until Read has raised
  // it.
  if (waiting_.empty() && !line_error_ && !overflow_) {
    if (!TakeStep()) NoteIdle();
  }
  return waiting_.size();
}

std::string FakeSerial::Read(std::size_t n) {
  if (n > 0) read_sizes_.push_back(n);
  if (!open_) Raise(err::kBadFileNameOrNumber);
  while (waiting_.size() < n && !line_error_ && !overflow_) {
    if (!TakeStep()) throw FakeSerialExhausted{};
  }
  // A line error wins when both are pending, and both flags are cleared. The characters stay in
  // the buffer for the next Read.
  if (line_error_ || overflow_) {
    ErrorNumber number = line_error_ ? err::kDeviceIoError : err::kBufferOverflow;
    line_error_ = false;
    overflow_ = false;
    Raise(number);
  }
  std::string taken = waiting_.substr(0, n);
  waiting_.erase(0, n);
  return taken;
}

void FakeSerial::Close() {
  if (!open_) return;
  open_ = false;
  ++closes_;
  waiting_.clear();
  line_error_ = false;
  overflow_ = false;
}

}  // namespace halfcell::test_support

// The pseudo-terminal the bench logger plays on. It keeps the slave side open itself, which
// lets it see the receiver's open (the line settings change) and the receiver taking every
// byte (the slave's input queue empties), and keeps a hang-up away from the receiver until it
// quits. Every wait is a ppoll with a time-out that also watches the quitting signals, so a
// wait that returns false (or kStop) means the tool is to stop.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

namespace halfcell::logger {

std::int64_t NowNs();

inline constexpr std::int64_t kMs = 1000000;

// kStop: a signal asks the tool to quit, or the receiver let go of the device during a
// transmission (see `quit` and `abandoned`).
enum class Event { kTimeout, kStop, kInput, kInputEnd, kWritable, kOpenOrClose };

struct Bench {
  int master = -1;
  int observer = -1;  // our own slave descriptor
  int signals = -1;
  int notify = -1;  // inotify on the slave: every open and close by the receiver
  long opens = 0;
  long closes = 0;
  bool quit = false;
  bool sending = false;      // a transmission to a receiver that holds the device is under way
  bool all_written = false;  // every byte of the transmission is on its way
  bool abandoned = false;
  bool watch_input = false;
  termios own{};  // the settings we left on the slave
  std::int64_t last_write_ns = 0;

  // Blocks until `deadline_ns`, a signal, input (when watched) or, with `writable`, room on
  // the master. Never spins.
  Event Wait(std::int64_t deadline_ns, bool writable = false);
  void CountOpensAndCloses();
  // Someone besides this tool has the device open.
  bool ReceiverHolds() const { return opens > closes; }
  bool SettingsAreOurs() const;
  bool Pause(long ms);
  // The open is seen at once; the receiver's own line settings then show that it has set
  // the line up (1 s at most, for a receiver that keeps ours).
  bool WaitForReceiverOpen();
  // Counts closes, so that a close followed at once by a new open is not missed.
  bool WaitForReceiverClose(long closes_before);
  bool WaitForEnter();
  bool QueueEmpty() const;
  // True once the receiver has read everything: the slave's input queue stays empty a while
  // after the last write (a pty hands written bytes to the line discipline a moment later).
  bool Drained() const;
  bool WaitUntilDrained();
  // Sends at `rate` bit/s, 10 bits to a byte, in blocks at most every 5 ms. A receiver that
  // stops reading holds the sender up; it then goes on at the line rate, never in a burst.
  bool SendPaced(const std::string& bytes, long rate);
  // Quits only once the receiver has taken everything and let go of the device, so that
  // it never meets a hang-up in the middle of its last read; 5 s at most.
  void FinishPolitely();
  // Keeps the device open until a signal or the end of standard input.
  void Hold(bool complete);
};

// Blocks the quitting signals into a signalfd, opens the pseudo-terminal, leaves its slave raw
// and writes the slave's name as the first line of standard output. False, with errno, when
// the system refuses any of it.
bool SetUp(Bench& bench);

}  // namespace halfcell::logger

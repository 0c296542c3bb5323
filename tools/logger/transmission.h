// What the bench logger sends and how it is asked to: the command line read into options,
// and the options and a survey file turned into the bytes of one transmission. Both are pure;
// a bad command line comes back as an error text for the usage message.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace halfcell::logger {

enum class Trigger { kReceiverOpens, kEnterKey };

struct LoggerOptions {
  std::string survey_path;  // "" sends no survey data
  long rate = 1200;         // bit/s, 10 bits to a byte
  Trigger trigger = Trigger::kReceiverOpens;
  long delay_ms = 200;                    // after the trigger, before the first byte
  long gap_ms = 300;                      // between the drained data and the end character
  long start_run = 4;                     // "Z"s before the data; 0 with --no-start
  std::optional<std::size_t> z_after;     // a "Z" after this many data bytes
  std::optional<std::size_t> stop_after;  // data bytes sent before stopping for good
  bool exit_after = true;                 // once a transmission was taken whole; --hold clears it
  bool resend = false;
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  LoggerOptions options;
  std::string error;  // not empty when the command line is wrong
};

ParsedOptions ParseLoggerOptions(const std::vector<std::string>& arguments);

// The bytes before the end character: the start run, then the survey data with the inserted
// "Z", cut at --stop-after.
std::string TransmissionBody(const LoggerOptions& options, const std::string& survey);

// The end character follows the body on its own unless --stop-after cut the transmission.
bool SendsEndCharacter(const LoggerOptions& options);

// The receiver drops the character that ends the run of "Z" (an instrument sends CR LF there):
// true when that character would be the survey's first data byte, not a line end.
bool FirstByteIsLost(const LoggerOptions& options, const std::string& survey);

extern const char kLoggerUsage[];
// The first line of the usage, for a usage error.
extern const char kLoggerUsageLine[];

}  // namespace halfcell::logger

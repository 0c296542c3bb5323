// `halfcell split CAPTURE`: splits and converts a capture that a run kept (after a split that
// failed, say), without the menu or the screen, into the current directory as option 1 would.
// The capture is deleted only when every survey is on the device.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace halfcell {

// The command: exactly one argument, the capture (or --help or -h alone, for the usage line
// on standard output); messages on standard error. Exit status 0 when every survey was split
// and converted, 1 when the capture is not a transmission or the split failed (the capture
// then stays as it was), 2 for a usage error.
int RunSplitCommand(const std::vector<std::string>& arguments);

using MessageSink = std::function<void(std::string_view line)>;

// The same work, with the messages going to `say`.
int SplitKeptCapture(const std::string& capture_name, const MessageSink& say);

}  // namespace halfcell

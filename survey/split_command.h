// `halfcell split CAPTURE`: splits and converts a capture that a run kept (after a split that
// failed, say), without the menu or the screen, into the current directory as option 1 would.
// Messages go to a line sink; the capture is deleted only when every survey is on the device.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace halfcell {

using MessageSink = std::function<void(std::string_view line)>;

// Returns the exit status: 0 when every survey was split and converted, 1 when the capture is
// not a transmission or the split failed (the capture then stays as it was).
int RunSplitCommand(const std::string& capture_name, const MessageSink& say);

}  // namespace halfcell

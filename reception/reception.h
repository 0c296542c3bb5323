// Menu option 1: receive one whole transmission from the logger into the capture file, with
// port selection, the waiting screen, the abort keys, bad-character restarts and the error
// handler, then split and convert it.
#pragma once

namespace halfcell {

[[noreturn]] void ReceiveFromLogger();

}  // namespace halfcell

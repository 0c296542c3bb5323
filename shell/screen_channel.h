// The screen as a print channel, so that the print rule lays out screen lines as it lays out
// file lines. It writes the console's screen model; the conversion core never uses it.
#pragma once

#include "textrec/print.h"

namespace halfcell {

// Column = cursor column - 1, width 80.
PrintChannel& ScreenChannel();

}  // namespace halfcell

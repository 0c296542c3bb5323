// How the C library's error codes map onto the program's error numbers, for the file service
// and for anything else that meets a failing system call on a file.
#pragma once

#include "ground/errors.h"

namespace halfcell::platform {

ErrorNumber ErrorNumberOfErrno(int error);

}  // namespace halfcell::platform

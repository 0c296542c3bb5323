// Error numbers: every failing operation of the program reports one, and the one table here
// gives each its standard message. A failure travels as a `Failure` exception; who answers it
// (nobody yet, the fatal report, or the reception handler) is decided in ground/failure.h.
#pragma once

#include <cstdint>
#include <new>
#include <string_view>

namespace halfcell {

using ErrorNumber = std::int16_t;

// Every error number the program meets: its name, its number and its standard message, one
// row each. The names in err:: and the table that ErrorMessageText reads are both made from
// these rows, so a number cannot get a name without its message or the other way round.
#define HALFCELL_ERROR_NUMBERS(X)                         \
  X(kIllegalFunctionCall, 5, "Illegal function call")     \
  X(kOverflow, 6, "Overflow")                             \
  X(kOutOfMemory, 7, "Out of memory")                     \
  X(kSubscriptOutOfRange, 9, "Subscript out of range")    \
  X(kTypeMismatch, 13, "Type mismatch")                   \
  X(kDeviceFault, 25, "Device fault")                     \
  X(kBadFileNameOrNumber, 52, "Bad file name or number")  \
  X(kFileNotFound, 53, "File not found")                  \
  X(kBadFileMode, 54, "Bad file mode")                    \
  X(kFileAlreadyOpen, 55, "File already open")            \
  X(kDeviceIoError, 57, "Device I/O error")               \
  X(kDiskFull, 61, "Disk full")                           \
  X(kInputPastEnd, 62, "Input past end of file")          \
  X(kBadFileName, 64, "Bad file name")                    \
  X(kTooManyFiles, 67, "Too many files")                  \
  X(kDeviceUnavailable, 68, "Device unavailable")         \
  X(kBufferOverflow, 69, "Communication-buffer overflow") \
  X(kPermissionDenied, 70, "Permission denied")           \
  X(kDiskNotReady, 71, "Disk not ready")                  \
  X(kDiskMediaError, 72, "Disk-media error")              \
  X(kPathFileAccessError, 75, "Path/File access error")   \
  X(kPathNotFound, 76, "Path not found")

namespace err {
#define HALFCELL_ERROR_NAME(name, number, message) inline constexpr ErrorNumber name = number;
HALFCELL_ERROR_NUMBERS(HALFCELL_ERROR_NAME)
#undef HALFCELL_ERROR_NAME
}  // namespace err

// The standard message of a number; "Unprintable error" for a number the table lacks.
std::string_view ErrorMessageText(ErrorNumber number);

// What a failing operation throws. `where` names the step of the program that was running
// (see StepScope); it becomes the location suffix of the fatal report.
struct Failure {
  ErrorNumber number;
  const char* where;
};

// Throws a Failure stamped with the innermost StepScope's name.
[[noreturn]] void Raise(ErrorNumber number);

// Names the step of the program that runs while the scope lives, for the report line.
// Names are short, stable literals such as "BackupFile" or "ReadChunk".
class StepScope {
 public:
  explicit StepScope(const char* name);
  ~StepScope();
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;

 private:
  const char* outer_;
};

const char* CurrentStep();

// Runs `op`; running out of memory inside it raises 7 stamped with the step that is running,
// so that "Out of memory" names where it happened as every other failure does. Wrap it inside
// the StepScope of a step that allocates much.
template <class Op>
void RaisingOutOfMemory(Op&& op) {
  try {
    op();
  } catch (const std::bad_alloc&) {
    Raise(err::kOutOfMemory);
  }
}

}  // namespace halfcell

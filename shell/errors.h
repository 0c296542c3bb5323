// Error numbers: every failing operation of the program reports one, and the one table here
// gives each its standard message. A failure travels as a `Failure` exception; who answers it
// (nobody yet, the fatal report, or the reception handler) is decided in shell/failure.h.
#pragma once

#include <cstdint>
#include <new>
#include <string_view>

namespace halfcell {

using ErrorNumber = std::int16_t;

// The numbers the program meets, by the name of their message.
namespace err {
inline constexpr ErrorNumber kIllegalFunctionCall = 5;
inline constexpr ErrorNumber kOverflow = 6;
inline constexpr ErrorNumber kOutOfMemory = 7;
inline constexpr ErrorNumber kSubscriptOutOfRange = 9;
inline constexpr ErrorNumber kTypeMismatch = 13;
inline constexpr ErrorNumber kDeviceFault = 25;
inline constexpr ErrorNumber kBadFileNameOrNumber = 52;
inline constexpr ErrorNumber kFileNotFound = 53;
inline constexpr ErrorNumber kBadFileMode = 54;
inline constexpr ErrorNumber kFileAlreadyOpen = 55;
inline constexpr ErrorNumber kDeviceIoError = 57;
inline constexpr ErrorNumber kDiskFull = 61;
inline constexpr ErrorNumber kInputPastEnd = 62;
inline constexpr ErrorNumber kBadFileName = 64;
inline constexpr ErrorNumber kTooManyFiles = 67;
inline constexpr ErrorNumber kDeviceUnavailable = 68;
inline constexpr ErrorNumber kBufferOverflow = 69;
inline constexpr ErrorNumber kPermissionDenied = 70;
inline constexpr ErrorNumber kDiskNotReady = 71;
inline constexpr ErrorNumber kDiskMediaError = 72;
inline constexpr ErrorNumber kPathFileAccessError = 75;
inline constexpr ErrorNumber kPathNotFound = 76;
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

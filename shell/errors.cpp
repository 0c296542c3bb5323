/*
 * Turns error numbers into message texts and throws failures stamped with the step that is
 * running. StepScope objects nest with the calls: each saves the previous name and puts it back
 * when it ends, so Raise finds the innermost name in one shared pointer.
 */
#include "shell/errors.h"

namespace halfcell {
namespace {

struct ErrorEntry {
  ErrorNumber number;
  std::string_view message;
};

constexpr ErrorEntry kErrorTable[] = {
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {13, "Type mismatch"},
    {25, "Device fault"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
};

const char* current_step = "Main";

}  // namespace

std::string_view ErrorMessageText(ErrorNumber number) {
  for (const ErrorEntry& entry : kErrorTable) {
    if (entry.number == number) return entry.message;
  }
  return "Unprintable error";
}

void Raise(ErrorNumber number) { throw Failure{number, current_step}; }

// Only the pointer is kept, and a Failure carries it beyond the scope's end, so the name must
// outlive both.
StepScope::StepScope(const char* name) : outer_(current_step) { current_step = name; }
StepScope::~StepScope() { current_step = outer_; }

const char* CurrentStep() { return current_step; }

}  // namespace halfcell

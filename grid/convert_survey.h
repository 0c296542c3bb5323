// halfcell's own entry to the conversion core (grid/convert.h): the progress lines go to the
// console, and a conversion started by menu option 2 ends the program.
#pragma once

#include <string>

namespace halfcell {

// 1 while option 2 converts an existing file: the conversion then ends the program.
extern int ConvertOnlyFlag;

// Ends the program when ConvertOnlyFlag is 1; otherwise returns to the caller.
void ConvertSurvey(const std::string& base);
// The same, with the outputs named <output_base>.grd and <output_base>.dat.
void ConvertSurvey(const std::string& base, const std::string& output_base);

// Told the output base of each conversion as soon as it is complete (halfcell receive reports
// the surveys this way); nullptr, the start, tells nobody.
using ConversionObserver = void (*)(const std::string& output_base);
void ObserveConversions(ConversionObserver observer);

}  // namespace halfcell

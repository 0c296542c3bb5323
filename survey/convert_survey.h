// halfcell's own entry to the conversion core (grid/convert.h): the progress lines go to the
// console, and a conversion started by menu option 2 ends the program.
#pragma once

#include <string>

namespace halfcell {

// Ends the program when the run's ConvertOnlyFlag (grid/records.h) is 1; otherwise returns to
// the caller.
void ConvertSurvey(const std::string& base);
// The same, with the outputs named <output_base>.grd and <output_base>.dat.
void ConvertSurvey(const std::string& base, const std::string& output_base);
// The same, reading the survey file `survey_name` as already found on disk (option 2 reads it
// once for the backup and must convert that very file).
void ConvertSurveyNamed(const std::string& survey_name, const std::string& output_base);

// Told the output base of each conversion as soon as it is complete (halfcell receive reports
// the surveys this way); nullptr, the start, tells nobody.
using ConversionObserver = void (*)(const std::string& output_base);
void ObserveConversions(ConversionObserver observer);

}  // namespace halfcell

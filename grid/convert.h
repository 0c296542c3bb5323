// One conversion of a survey file <base>.raw: its tokens, the grid's size and value range,
// the grid work file (a hidden file of the conversion's own beside the survey), then the DSAA
// grid <base>.grd and the XYZ file <base>.dat.
//
// This is the core that both programs call. It touches no console and never ends the program:
// its two progress lines go to the StatusSink its caller passes, and a failure goes to
// HandleFailure (ground/failure.h). halfcell wires the fatal report and the reception handler
// there, and reaches this core through ConvertSurvey (survey/convert_survey.h). A program that
// wires nothing gets every failure back from ConvertSurveyFile as the Failure exception, with
// its ErrorNumber and the step that failed ("ConvertSurvey" or "WriteGridFiles"). A failure
// removes the work file and any output it interrupted; the older <base>.grd and <base>.dat, if
// there were any, stay as they were. A signal that ends halfcell's run unwinds the conversion
// the same way, as platform::EndingSignal (platform/run_end.h). For example:
//
//   try {
//     ConvertSurveyFile("site/File_1", [](std::string_view line) { /* log it */ });
//   } catch (const Failure& failure) {
//     // failure.number, e.g. 53 when site/File_1.raw does not exist; failure.where
//   }
//
// The names follow halfcell's file rules (platform/files.h): letter case does not matter, and
// the two output files replace any files of their names together, once both are complete and
// on the device.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace halfcell {

// Receives each progress line as halfcell shows it at row 12, column 10: "creating <base>.dat"
// before the output files are opened and "creating <base>.grd" when both are complete, each
// followed by the blanks that cover a longer earlier text on that row (trim them for a log).
using StatusSink = std::function<void(std::string_view line)>;

// Reads <base>.raw, writes the work file, then <base>.grd and <base>.dat, and deletes the work
// file. Returns when both files are complete. A survey whose grid would exceed the
// cell limit is refused with 9 before the work file is written. An empty sink is allowed.
void ConvertSurveyFile(const std::string& base, const StatusSink& status);
// The same, with the work file, <output_base>.grd and <output_base>.dat somewhere else than
// beside the survey (halfcell convert -o).
void ConvertSurveyFile(const std::string& base, const StatusSink& status,
                       const std::string& output_base);
// The same, reading the survey file `survey_name` as already found on disk: a caller that has
// read the survey under that name (option 2's backup) must convert that very file.
void ConvertSurveyFileNamed(const std::string& survey_name, const StatusSink& status,
                            const std::string& output_base);

}  // namespace halfcell

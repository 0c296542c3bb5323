#include "grid/convert.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "grid/records.h"
#include "shell/console.h"
#include "shell/errors.h"
#include "shell/failure.h"
#include "shell/program.h"
#include "textrec/text_file.h"
#include "textrec/value.h"

namespace halfcell {

std::vector<std::string> TokenTable;
ConversionCounters Counters;

float BlankValue() { return std::bit_cast<float>(0x7EFFFFEEu); }

namespace {

bool IsMarker(const std::string& token) {
  return token == kEndOfRowToken || token == kMissingReadingToken || token == kEndOfSurveyToken;
}

// A reading goes into the work file as it was written, so that a redundant form such as -0250
// is kept. A token that holds a blank, a comma or a line break (only a quoted field can) would
// not read back as one number field: it would split into several values and shift every later
// cell. Such a reading is written as its value instead, with nine digits, which read back to
// the very same single.
std::string WorkFileText(const std::string& token) {
  if (token.find_first_of(" ,\r\n") == std::string::npos) return token;
  float value = StoreSingle(ValueOf(token));
  char text[32];
  std::to_chars_result end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9);
  return std::string(text, end.ptr);
}

// First pass: every token into the table, and the grid's size and value range.
void ReadSurveyTokens(const std::string& base) {
  TokenTable.clear();
  Counters = ConversionCounters{};
  ConversionCounters& c = Counters;
  // Where an end-of-row token would close the open row: right after its last reading or
  // missing reading, so that end-of-survey tokens behind them do not widen it.
  std::size_t open_row_end = 0;
  float open_row_length = 0;
  bool row_open = false;

  InputFile survey(base + ".raw");
  while (!AtEnd(survey)) {
    ConsoleCheckpoint();
    std::string token = ReadTextField(survey);
    if (token == kEndOfRowToken) {
      if (c.row_length > c.nx) c.nx = c.row_length;
      c.row_length = 0;
      c.ny += 1;
      row_open = false;
      TokenTable.push_back(std::move(token));
      continue;
    }
    if (!IsMarker(token)) {
      float value = StoreSingle(ValueOf(token));
      if (value > c.maximum) c.maximum = value;
      if (value < c.minimum) c.minimum = value;
    }
    c.row_length += 1;
    bool position = token != kEndOfSurveyToken;
    TokenTable.push_back(std::move(token));
    if (position) {
      row_open = true;
      open_row_end = TokenTable.size();
      open_row_length = c.row_length;
    }
  }
  survey.Close();

  // Readings after the last end-of-row token would otherwise be lost (or, in the work file,
  // shift the read-back): they form one more row.
  if (row_open) {
    TokenTable.insert(TokenTable.begin() + static_cast<std::ptrdiff_t>(open_row_end),
                      std::string(kEndOfRowToken));
    if (open_row_length > c.nx) c.nx = open_row_length;
    c.ny += 1;
  }
}

void WriteBlankLine(OutputFile& work) { PrintString(work, kBlankText, Separator::kLineEnd); }

// Second pass: the header, then nx values for every row.
void WriteGridWorkFile(const std::string& base) {
  ConversionCounters& c = Counters;
  OutputFile work(base);
  PrintNumber(work, c.nx, Separator::kLineEnd);
  PrintNumber(work, c.ny, Separator::kLineEnd);
  PrintString(work, "0", Separator::kJoin);
  PrintNumber(work, c.nx - 1, Separator::kLineEnd);
  PrintString(work, "0", Separator::kJoin);
  PrintNumber(work, c.ny - 1, Separator::kLineEnd);
  PrintNumber(work, c.minimum, Separator::kJoin);
  PrintNumber(work, c.maximum, Separator::kLineEnd);

  c.written = 0;
  for (const std::string& token : TokenTable) {
    ConsoleCheckpoint();
    if (token == kEndOfRowToken) {
      while (c.written < c.nx) {
        WriteBlankLine(work);
        c.written += 1;
      }
      c.written = 0;
    } else if (token == kEndOfSurveyToken) {
    } else if (token == kMissingReadingToken) {
      WriteBlankLine(work);
      c.written += 1;
    } else {
      PrintString(work, WorkFileText(token), Separator::kLineEnd);
      c.written += 1;
    }
  }
  work.Close();
}

}  // namespace

void ConvertSurvey(const std::string& base) {
  StepScope step("ConvertSurvey");
  ReadSurveyTokens(base);
  WriteGridWorkFile(base);
  WriteGridFiles(base);
  if (ConvertOnlyFlag == 1) EndProgram();
}

}  // namespace halfcell

#include "grid/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "grid/grid_files.h"
#include "grid/records.h"
#include "ground/errors.h"
#include "platform/run_end.h"
#include "shell/failure.h"
#include "textrec/byte_lines.h"
#include "textrec/text_file.h"
#include "textrec/value.h"

namespace halfcell {

namespace {

// A reading goes into the work file as it was written, so that a redundant form such as -0250
// is kept. A token that holds a blank, a comma or a line break (only a quoted field can hold
// the last three) would not read back as one number field: it would split into several values
// and shift every later cell.
bool SplitsOnReadBack(std::string_view token) {
  for (std::size_t at = 0; at < token.size();) {
    at += LinesAtLeast(token.substr(at), ',' + 1);
    const std::size_t end = std::min(token.size(), at + 64);
    for (; at < end; ++at) {
      const char c = token[at];
      if (c == ' ' || c == ',' || c == '\r' || c == '\n') return true;
    }
  }
  return false;
}

// Such a reading is written as its value instead, with nine digits, which read back to the
// very same single.
std::string_view ValueText(float value, char (&text)[32]) {
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9);
  return {text, static_cast<std::size_t>(end.ptr - text)};
}

// An ending signal is looked for after this many tokens: a few microseconds of work, so the
// run still ends at once, without a look per token.
constexpr std::uint32_t kTokensPerSignalCheck = 1024;

// First pass: every token into the table, and the grid's size and value range.
void ReadSurveyTokens(const std::string& survey_name) {
  ConversionRecords& run = Conversion();
  run.TokenTable.clear();
  run.Counters = ConversionCounters{};
  ConversionCounters& c = run.Counters;
  // The open row's length up to its last reading or missing reading, so that end-of-survey
  // tokens behind them do not widen it.
  float open_row_length = 0;
  bool row_open = false;

  InputFile survey(survey_name);
  // The survey is read straight into the table's rooms, where its long readings stay.
  survey.KeepBuffersIn(run.TokenTable);
  std::string storage;
  std::uint32_t tokens = 0;
  while (!AtEnd(survey)) {
    if (++tokens % kTokensPerSignalCheck == 0) platform::CheckEndingSignal();
    const std::string_view ahead = survey.Buffered();
    bool may_split;
    const std::string_view token = ReadTextField(survey, storage, may_split);
    const TokenKind kind = KindOf(token);
    if (kind == TokenKind::kEndOfRow) {
      run.TokenTable.push_back(kind, token);
      if (c.row_length > c.nx) c.nx = c.row_length;
      c.row_length = 0;
      c.ny += 1;
      row_open = false;
      continue;
    }
    if (kind == TokenKind::kReading) {
      c.readings += 1;
      float value = StoreSingle(ValueOf(token));
      if (value > c.maximum) c.maximum = value;
      if (value < c.minimum) c.minimum = value;
      // What the work file is to hold for the reading is settled here, once: its text, or its
      // value where the text would split.
      if (may_split && SplitsOnReadBack(token)) {
        char text[32];
        run.TokenTable.push_back(kind, ValueText(value, text));
      } else if (token.data() == ahead.data() && ahead.size() >= token.size() + 2 &&
                 ahead.substr(token.size(), 2) == "\r\n") {
        // The survey's line is the work file's line, byte for byte.
        run.TokenTable.PushReadingLine(ahead.substr(0, token.size() + 2));
      } else {
        run.TokenTable.push_back(kind, token);
      }
    } else {
      run.TokenTable.push_back(kind, token);
    }
    c.row_length += 1;
    if (kind != TokenKind::kEndOfSurvey) {
      row_open = true;
      open_row_length = c.row_length;
    }
  }
  survey.Close();

  // Readings after the last end-of-row token would otherwise be lost (or, in the work file,
  // shift the read-back): they form one more row. Only end-of-survey tokens, which write
  // nothing, can follow its last position, so its end-of-row token goes at the very end.
  if (row_open) {
    run.TokenTable.push_back(kEndOfRowToken);
    if (open_row_length > c.nx) c.nx = open_row_length;
    c.ny += 1;
  }
  // The read-back could not hold the grid: refuse it before the work file is written.
  if (!GridFits(c.nx, c.ny)) Raise(err::kSubscriptOutOfRange);
}

void WriteBlankLine(PrintBuffer& work) { PrintString(work, kBlankText, Separator::kLineEnd); }

// The work file's lines are laid out in memory and handed to the file a few blocks at a time.
constexpr std::size_t kWorkPiece = 8192;

// Second pass: the header, then nx values for every row.
void WriteGridWorkFile(ScratchFile& scratch) {
  ConversionRecords& run = Conversion();
  ConversionCounters& c = run.Counters;
  OutputFile file(scratch);
  PrintBuffer work;
  // What is handed over always ends a line.
  auto hand_over = [&] {
    file.WriteWholeLines(work.Text());
    work.Clear();
  };
  PrintNumber(work, c.nx, Separator::kLineEnd);
  PrintNumber(work, c.ny, Separator::kLineEnd);
  PrintString(work, "0", Separator::kJoin);
  PrintNumber(work, c.nx - 1, Separator::kLineEnd);
  PrintString(work, "0", Separator::kJoin);
  PrintNumber(work, c.ny - 1, Separator::kLineEnd);
  PrintNumber(work, c.minimum, Separator::kJoin);
  PrintNumber(work, c.maximum, Separator::kLineEnd);

  c.written = 0;
  std::uint32_t tokens = 0;
  run.TokenTable.ForEach([&](TokenKind kind, std::string_view text, std::size_t lines) {
    if (++tokens % kTokensPerSignalCheck == 0) platform::CheckEndingSignal();
    switch (kind) {
      case TokenKind::kEndOfRow:
        while (c.written < c.nx) {
          WriteBlankLine(work);
          c.written += 1;
        }
        c.written = 0;
        break;
      case TokenKind::kEndOfSurvey:
        break;
      case TokenKind::kMissingReading:
        WriteBlankLine(work);
        c.written += 1;
        break;
      case TokenKind::kReading:
        if (lines > 0) {
          // A run of readings goes to the file from where the survey was read.
          hand_over();
          file.WriteWholeLines(text);
          c.written += static_cast<float>(lines);
        } else if (text.size() >= kWorkPiece) {
          // So does a reading longer than a piece, not copied first.
          hand_over();
          file.WriteLine(text);
          c.written += 1;
        } else {
          PrintString(work, text, Separator::kLineEnd);
          c.written += 1;
        }
        break;
    }
    if (work.Size() >= kWorkPiece) hand_over();
  });
  hand_over();
  file.Close();
}

}  // namespace

void ConvertSurveyFile(const std::string& base, const StatusSink& status) {
  ConvertSurveyFile(base, status, base);
}

void ConvertSurveyFile(const std::string& base, const StatusSink& status,
                       const std::string& output_base) {
  ConvertSurveyFileNamed(base + ".raw", status, output_base);
}

void ConvertSurveyFileNamed(const std::string& survey_name, const StatusSink& status,
                            const std::string& output_base) {
  StepScope step("ConvertSurvey");
  // The work file is the conversion's own, beside the survey: no file of the user's can be
  // under its name, and it is gone however the conversion ends.
  std::optional<ScratchFile> work;
  RaisingOutOfMemory([&] {
    ReadSurveyTokens(survey_name);
    work.emplace(output_base);
    WriteGridWorkFile(*work);
    // The read-back needs the work file alone: a survey's worth of memory is given back first.
    Conversion().TokenTable.clear();
  });
  WriteGridFiles(output_base, *work, status);
}

}  // namespace halfcell

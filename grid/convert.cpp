#include "grid/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "grid/grid_files.h"
#include "grid/records.h"
#include "ground/errors.h"
#include "ground/failure.h"
#include "platform/memory_block.h"
#include "platform/run_end.h"
#include "textrec/text_file.h"
#include "textrec/value.h"

namespace halfcell {

namespace {

// A reading goes into the work file as it was written, so that a redundant form such as -0250
// is kept. A token that holds a blank, a comma or a line break (only a quoted field can hold
// the last three) would not read back as one number field: it would split into several values
// and shift every later cell. Such a reading is written as its value instead, with nine
// digits, which read back to the very same single.
std::string_view ValueText(float value, char (&text)[32]) {
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9);
  return {text, static_cast<std::size_t>(end.ptr - text)};
}

// An ending signal is looked for after this many tokens: a few microseconds of work, so the
// run still ends at once, without a look per token.
constexpr std::uint32_t kTokensPerSignalCheck = 1024;

// A grid that fits holds fewer tokens than it has cells (each row's positions and its end;
// end-of-survey tokens, which write nothing, are not kept), so a survey with more is refused
// whatever follows: past this many the rest is only counted, for its size and its errors.
constexpr std::size_t kMostTokensKept = static_cast<std::size_t>(kGridCellLimit);

// The survey's bytes pass through these rooms: a first one that holds a logger's survey whole
// and costs little to clear, then one larger room, filled again and again, of a few huge pages.
// The rooms are the run's (SurveyRoomSet); a reading only decides which it fills next.
class SurveyRooms : public BufferKeeper {
 public:
  explicit SurveyRooms(SurveyRoomSet& set) : set_(set) {}
  std::span<std::uint8_t> NextBuffer() override {
    if (!started_) {
      started_ = true;
      if (set_.large.data() != nullptr) return {set_.large.data(), set_.large.size()};
      if (set_.first.data() == nullptr) set_.first = platform::MemoryBlock(kFirstRoomBytes);
      return {set_.first.data(), set_.first.size()};
    }
    if (set_.large.data() == nullptr) {
      set_.first = platform::MemoryBlock();
      set_.large = platform::MemoryBlock(kRoomBytes);
    }
    return {set_.large.data(), set_.large.size()};
  }

 private:
  static constexpr std::size_t kFirstRoomBytes = std::size_t{256} * 1024;
  static constexpr std::size_t kRoomBytes = std::size_t{4} * 1024 * 1024;
  SurveyRoomSet& set_;
  bool started_ = false;
};

// A reading too long to keep stays in the survey, which is opened a second time when the first
// such reading is met (while the first reading still holds it open, so both see the same file)
// and read again alongside the table as the work file is written.
struct SurveyReadAgain {
  SurveyRooms rooms{Conversion().AgainRooms};
  std::optional<InputFile> file;
  void Open(const std::string& survey_name) {
    if (file) return;
    file.emplace(survey_name);
    file->KeepBuffersIn(rooms);
  }
};

// The value rule reads a reading's first 255 characters only: a failure of theirs ends the
// conversion before the rest of a long field is read at all.
class ValueOfStart : public FieldStart {
 public:
  void Met(std::string_view start) override { StoreSingle(ValueOf(start)); }
};

// What the first pass knows between one token and the next.
struct TokenPass {
  ConversionRecords& run;
  const std::string& survey_name;
  SurveyReadAgain& again;
  // The open row's length up to its last reading or missing reading, so that end-of-survey
  // tokens behind them do not widen it.
  float open_row_length = 0;
  bool row_open = false;
  bool too_many = false;
};

// Whether the table keeps a token of this kind. Once a survey has more tokens than a grid
// that fits can have, the table is given up and the rest only counted.
bool KeepsToken(TokenPass& pass, TokenKind kind) {
  bool keep = kind != TokenKind::kEndOfSurvey && !pass.too_many;
  if (keep && pass.run.TokenTable.size() == kMostTokensKept) {
    pass.too_many = true;
    keep = false;
    pass.run.TokenTable.clear();
  }
  return keep;
}

void EndRow(TokenPass& pass, bool keep, std::string_view token) {
  ConversionCounters& c = pass.run.Counters;
  if (keep) pass.run.TokenTable.push_back(TokenKind::kEndOfRow, token);
  if (c.row_length > c.nx) c.nx = c.row_length;
  c.row_length = 0;
  c.ny += 1;
  pass.row_open = false;
}

// What the work file is to hold for the reading is settled here, once: its text, or its value
// where the text would split; a long text stays where it is in the survey, between `start`
// and `end`.
void KeepReading(TokenPass& pass, float value, const StreamedField& field, std::uint64_t start,
                 std::uint64_t end) {
  TokenStore& table = pass.run.TokenTable;
  if (field.splits) {
    char text[32];
    table.push_back(TokenKind::kReading, ValueText(value, text));
  } else if (field.length == field.start.size()) {
    table.push_back(TokenKind::kReading, field.start);
  } else if (field.line_end && end - start == field.length + 2) {
    // The survey's line is the work file's line, byte for byte.
    pass.again.Open(pass.survey_name);
    table.PushSurveyLine(start, field.length + 2);
  } else {
    pass.again.Open(pass.survey_name);
    table.PushSurveyField(start, field.length);
  }
}

// One token, the field that lies between `start` and `end` in the survey: counted, and kept
// where the work file needs it.
void TakeToken(TokenPass& pass, const StreamedField& field, std::uint64_t start,
               std::uint64_t end) {
  ConversionCounters& c = pass.run.Counters;
  const std::string_view token = field.start;
  const TokenKind kind = KindOf(token);
  const bool keep = KeepsToken(pass, kind);
  if (kind == TokenKind::kEndOfRow) {
    EndRow(pass, keep, token);
    return;
  }
  if (kind == TokenKind::kReading) {
    c.readings += 1;
    const float value = StoreSingle(ValueOf(token));
    if (value > c.maximum) c.maximum = value;
    if (value < c.minimum) c.minimum = value;
    if (keep) KeepReading(pass, value, field, start, end);
  } else if (keep) {
    pass.run.TokenTable.push_back(kind, token);
  }
  c.row_length += 1;
  if (kind != TokenKind::kEndOfSurvey) {
    pass.row_open = true;
    pass.open_row_length = c.row_length;
  }
}

// Readings after the last end-of-row token would otherwise be lost (or, in the work file,
// shift the read-back): they form one more row. Only end-of-survey tokens, which write
// nothing, can follow its last position, so its end-of-row token goes at the very end.
void CloseLastRow(TokenPass& pass) {
  if (!pass.row_open) return;
  ConversionCounters& c = pass.run.Counters;
  if (!pass.too_many) pass.run.TokenTable.push_back(kEndOfRowToken);
  if (pass.open_row_length > c.nx) c.nx = pass.open_row_length;
  c.ny += 1;
}

// First pass: the tokens into the table, and the grid's size and value range.
void ReadSurveyTokens(const std::string& survey_name, SurveyReadAgain& again) {
  ConversionRecords& run = Conversion();
  run.TokenTable.clear();
  run.Counters = ConversionCounters{};
  TokenPass pass{run, survey_name, again};

  InputFile survey(survey_name);
  SurveyRooms rooms(run.PassRooms);
  survey.KeepBuffersIn(rooms);
  std::string storage;
  ValueOfStart value_of_start;
  std::uint32_t tokens = 0;
  while (!AtEnd(survey)) {
    if (++tokens % kTokensPerSignalCheck == 0) platform::CheckEndingSignal();
    const std::uint64_t start = survey.Offset();
    // The value rule reads no further than this, and a text this short is kept whole. A start
    // that long is no marker's, so it is a reading's and its value is taken there.
    const StreamedField field =
        StreamTextField(survey, storage, kLongestValueText, nullptr, &value_of_start);
    TakeToken(pass, field, start, survey.Offset());
  }
  survey.Close();
  CloseLastRow(pass);
  // The read-back could not hold the grid: refuse it before the work file is written.
  if (pass.too_many || !GridFits(run.Counters.nx, run.Counters.ny)) {
    Raise(err::kSubscriptOutOfRange);
  }
}

// The pieces of a reading read again from the survey, straight to the work file: together
// with the line end written after them they are whole lines, so the print column, which only
// a zone would need, is not counted.
class WorkFileSink : public TextSink {
 public:
  explicit WorkFileSink(OutputFile& file) : file_(file) {}
  void Put(std::string_view piece) override { file_.WriteWholeLines(piece); }

 private:
  OutputFile& file_;
};

// Brings the second reading of the survey to `offset`, where a reading kept there begins. The
// tokens come in file order, so it only ever moves on; one that would have to go back, or a
// field read again to another length, means the survey changed between the two readings.
void ReadAgainFrom(InputFile& survey, std::uint64_t offset) {
  if (offset < survey.Offset()) Raise(err::kDeviceIoError);
  StreamBytes(survey, offset - survey.Offset(), nullptr);
}

void WriteBlankLine(PrintBuffer& work) { PrintString(work, kBlankText, Separator::kLineEnd); }

// How much of the work file's lines is laid out in memory before it goes to the file.
constexpr std::size_t kWorkPiece = 8192;

// Second pass: the header, then nx values for every row, laid out in memory and handed to
// the file a few blocks at a time.
class WorkFileWriter {
 public:
  WorkFileWriter(ScratchFile& scratch, SurveyReadAgain& again)
      : file_(scratch), sink_(file_), again_(again) {}

  void WriteHeader(const ConversionCounters& c) {
    PrintNumber(work_, c.nx, Separator::kLineEnd);
    PrintNumber(work_, c.ny, Separator::kLineEnd);
    PrintString(work_, "0", Separator::kJoin);
    PrintNumber(work_, c.nx - 1, Separator::kLineEnd);
    PrintString(work_, "0", Separator::kJoin);
    PrintNumber(work_, c.ny - 1, Separator::kLineEnd);
    PrintNumber(work_, c.minimum, Separator::kJoin);
    PrintNumber(work_, c.maximum, Separator::kLineEnd);
  }

  void Write(const StoredToken& token, ConversionCounters& c) {
    switch (token.kind) {
      case TokenKind::kEndOfRow:
        while (c.written < c.nx) {
          WriteBlankLine(work_);
          c.written += 1;
        }
        c.written = 0;
        break;
      case TokenKind::kEndOfSurvey:
        break;
      case TokenKind::kMissingReading:
        WriteBlankLine(work_);
        c.written += 1;
        break;
      case TokenKind::kReading:
        WriteReading(token, c);
        break;
    }
    if (work_.Size() >= kWorkPiece) HandOver();
  }

  void Close() {
    HandOver();
    file_.Close();
  }

 private:
  void WriteReading(const StoredToken& token, ConversionCounters& c) {
    switch (token.held) {
      case StoredToken::Held::kText:
        PrintString(work_, token.text, Separator::kLineEnd);
        c.written += 1;
        break;
      case StoredToken::Held::kSurveyLines:
        // A run of readings goes to the file from where the survey holds it.
        HandOver();
        ReadAgainFrom(*again_.file, token.offset);
        StreamBytes(*again_.file, token.bytes, &sink_);
        c.written += static_cast<float>(token.lines);
        break;
      case StoredToken::Held::kSurveyField:
        HandOver();
        ReadAgainFrom(*again_.file, token.offset);
        if (StreamTextField(*again_.file, storage_, 0, &sink_).length != token.bytes) {
          Raise(err::kDeviceIoError);
        }
        file_.WriteWholeLines("\r\n");
        c.written += 1;
        break;
    }
  }

  // What is handed over always ends a line.
  void HandOver() {
    file_.WriteWholeLines(work_.Text());
    work_.Clear();
  }

  OutputFile file_;
  WorkFileSink sink_;
  SurveyReadAgain& again_;
  std::string storage_;
  PrintBuffer work_;
};

void WriteGridWorkFile(ScratchFile& scratch, SurveyReadAgain& again) {
  ConversionRecords& run = Conversion();
  ConversionCounters& c = run.Counters;
  WorkFileWriter writer(scratch, again);
  writer.WriteHeader(c);
  c.written = 0;
  std::uint32_t tokens = 0;
  run.TokenTable.ForEach([&](const StoredToken& token) {
    if (++tokens % kTokensPerSignalCheck == 0) platform::CheckEndingSignal();
    writer.Write(token, c);
  });
  writer.Close();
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
    SurveyReadAgain again;
    ReadSurveyTokens(survey_name, again);
    work.emplace(output_base);
    WriteGridWorkFile(*work, again);
    if (again.file) again.file->Close();
    // The read-back needs the work file alone: the table's memory is given back first.
    Conversion().TokenTable.clear();
  });
  WriteGridFiles(output_base, *work, status);
}

}  // namespace halfcell

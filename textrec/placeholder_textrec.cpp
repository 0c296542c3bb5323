// Placeholder until text records land; delete this file when textrec's own sources exist.
#include <cstdlib>

#include "grid/convert.h"
#include "textrec/field_reader.h"
#include "textrec/number_text.h"
#include "textrec/print.h"
#include "textrec/text_file.h"
#include "textrec/value.h"

namespace halfcell {
// Aborting ends the process at the first call, so no caller carries on with an invented text.
std::string NumberText(float) { std::abort(); }
std::string IntegerText(std::int16_t) { std::abort(); }
// The print calls return without touching the channel, so its column and contents stay as they
// were.
void PrintString(PrintChannel&, std::string_view, Separator) {}
void PrintNumber(PrintChannel&, float, Separator) {}
void PrintInteger(PrintChannel&, std::int16_t, Separator) {}
double ValueOf(std::string_view) { std::abort(); }
float StoreSingle(double) { std::abort(); }
// Nothing is read here. The source is held by reference, so it must outlive the reader.
FieldReader::FieldReader(ByteSource& source, bool disk_file) : source_(source), disk_file_(disk_file) {}
int FieldReader::Get() { std::abort(); }
void FieldReader::PutBack(int) {}
std::string ReadTextField(FieldReader&) { std::abort(); }
float ReadNumberField(FieldReader&) { std::abort(); }
std::string ReadLine(FieldReader&) { std::abort(); }
bool AtEnd(FieldReader&) { std::abort(); }
std::string ReadChars(FieldReader&, long) { std::abort(); }
OutputFile::OutputFile(const std::string&) { std::abort(); }
OutputFile::~OutputFile() {}
void OutputFile::WriteBytes(std::string_view) {}
void OutputFile::Close() {}
void OutputFile::PutChar(std::uint8_t) {}
void OutputFile::PutLineEnd() {}
void OutputFile::AbandonFile() {}
void OutputFile::Flush() {}
// The object is its own byte source. Handing it to the base this early works because the
// FieldReader constructor only stores the reference.
InputFile::InputFile(const std::string&) : FieldReader(static_cast<ByteSource&>(*this)) { std::abort(); }
InputFile::~InputFile() {}
void InputFile::Close() {}
// By the ByteSource contract 0 means the physical end, so a reader would see no data.
std::size_t InputFile::Fill(std::uint8_t*, std::size_t) { return 0; }
void DeleteFile(const std::string&) { std::abort(); }
// Returning quietly would pass for a finished conversion, so this aborts although it has no result
// to give.
void ConvertSurvey(const std::string&) { std::abort(); }
void WriteGridFiles(const std::string&) { std::abort(); }
}  // namespace halfcell

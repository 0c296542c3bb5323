// The program's disk files as print channels and field readers. Output goes through a buffer
// of 512 bytes, so a failure of the disk surfaces on the write that fills a block or at close;
// every platform call runs inside Perform, so a retried write stores all that the failed one
// was to store. An open file is registered for "close all files".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "shell/failure.h"
#include "textrec/field_reader.h"
#include "textrec/print.h"

namespace halfcell {

class OutputFile : public PrintChannel, public OpenFile {
 public:
  // Creates the file, replacing any file of that name.
  explicit OutputFile(const std::string& name);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Raw bytes, counted in the print column like any item text.
  void WriteBytes(std::string_view bytes);
  void Close();
  bool IsOpen() const { return open_; }
  const std::string& Name() const { return name_; }

  int PrintColumn() const override { return column_; }
  int LineWidth() const override { return 0; }
  void PutChar(std::uint8_t character) override;
  void PutText(std::string_view text) override;
  void PutLineEnd() override;
  void CloseFile() override { Close(); }
  void AbandonFile() override;

 private:
  void Flush();
  std::string name_;
  platform::FileHandle handle_ = -1;
  bool open_ = false;
  int column_ = 0;
  std::string pending_;
  // Set when a block could not be written and nobody retried it: the file takes nothing more.
  bool failed_ = false;
  // True while a block is being written, so that a close from the error handler that the
  // failing write entered drops the block instead of writing it again.
  bool flushing_ = false;
};

class InputFile : public OpenFile, private ByteSource, public FieldReader {
 public:
  // Raises 53 when the file does not exist (76 for a missing directory).
  explicit InputFile(const std::string& name);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  void Close();
  bool IsOpen() const { return open_; }
  const std::string& Name() const { return name_; }
  void CloseFile() override { Close(); }
  void AbandonFile() override { Close(); }

 private:
  std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) override;
  std::string name_;
  platform::FileHandle handle_ = -1;
  bool open_ = false;
};

// Deletes a file (any case of its name); raises 53 when there is none.
void DeleteFile(const std::string& name);

}  // namespace halfcell

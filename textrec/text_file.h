// The program's disk files as print channels and field readers. Output goes through a buffer
// of a block, so a failure of the disk surfaces on the write that fills a block or at close;
// every platform call is one Perform of its own, so a retried write stores all that the failed
// one was to store. An open file is registered for "close all files".
//
// An output replaces the file of its name only when it is closed and complete: until then it
// is written under a private name, and every other end (a failure, an abandon, a discard at
// an abnormal end of the run, an exception unwinding past it) removes it and leaves the older
// file whole. The capture file is the exception: it is written at its name from the start.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "ground/failure.h"
#include "platform/files.h"
#include "textrec/field_reader.h"
#include "textrec/print.h"

namespace halfcell {

class ScratchFile;

class OutputFile : public PrintChannel, public OpenFile {
 public:
  enum class Placement {
    kWhenClosed,  // replaces any file of the name, in any letter case, when it is closed
    kInPlace,     // at its name from the start, so what reached the disk can be seen
  };
  // The blocks a file is written in. Nobody sees a file under a private name before it is
  // complete, so it goes in large blocks (a small one in one write, at close); a file in place
  // grows by the disk block of the system the program was made for, as it always has.
  static constexpr std::size_t kPrivateBlock = std::size_t{64} * 1024;
  static constexpr std::size_t kInPlaceBlock = 512;
  explicit OutputFile(const std::string& name, Placement placement = Placement::kWhenClosed);
  // Writes the scratch file, which stays on disk after Close until the scratch removes it.
  explicit OutputFile(ScratchFile& scratch);
  // A file in place under a name nobody has: nullptr when the name is taken, even by another
  // program at this very moment, so the caller can pick another.
  static std::unique_ptr<OutputFile> CreateNewInPlace(const std::string& name);
  // Not closed: discarded (DiscardFile), as the scope is being left by an exception.
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Raw bytes, counted in the print column like any item text.
  void WriteBytes(std::string_view bytes);
  // `text` and a line end; and `lines` that end with a line end (CR LF). The print column is 0
  // after them whatever they hold, so they are not looked at, and a text of a block or more
  // goes to the disk as it stands, without a copy.
  void WriteLine(std::string_view text);
  void WriteWholeLines(std::string_view lines);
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
  void DiscardFile() override;

 private:
  OutputFile(const std::string& name, platform::FileHandle handle);
  void Opened();
  void Flush();
  void WriteBlock(std::string_view block);
  void PutUncounted(std::string_view bytes);
  std::string name_;
  Placement placement_ = Placement::kWhenClosed;
  std::size_t block_ = kPrivateBlock;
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

// A field or line streamed into an output file piece by piece, as one text item would be.
class OutputFileSink : public TextSink {
 public:
  explicit OutputFileSink(OutputFile& file) : file_(file) {}
  void Put(std::string_view piece) override { file_.WriteBytes(piece); }

 private:
  OutputFile& file_;
};

// A file of the program's own beside `near` (the grid work file of the survey <near>.raw),
// under a private hidden name that cannot meet any file already there. It is registered from
// its creation to its removal, so every way a conversion can end removes it: Remove, closing
// or discarding all files, the fatal report, or the scope being left by an exception.
class ScratchFile : public OpenFile {
 public:
  // Creates the file, empty, for the one OutputFile that writes it.
  explicit ScratchFile(const std::string& near);
  ~ScratchFile() override;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& Name() const { return name_; }
  // Removes it; a failure goes to the error handler like that of DeleteFile.
  void Remove();
  void CloseFile() override { AbandonFile(); }
  void AbandonFile() override;

 private:
  friend class OutputFile;
  std::string name_;
  // Open for writing until the OutputFile takes it.
  platform::FileHandle handle_ = -1;
  bool exists_ = false;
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
  void AbandonFile() override;

 private:
  std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) override;
  std::string name_;
  platform::FileHandle handle_ = -1;
  bool open_ = false;
};

// Deletes a file (any case of its name); raises 53 when there is none.
void DeleteFile(const std::string& name);

}  // namespace halfcell

#include "textrec/text_file.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>

#include "textrec/byte_lines.h"

namespace halfcell {
namespace {

// Marks a file as failed when a flush leaves by an exception: whatever the handler decided
// (restart, end of the run), the block that did not reach the disk must not be written later
// by a close, after newer data or into a file that is being abandoned.
class FlushGuard {
 public:
  FlushGuard(bool& failed, std::string& pending)
      : failed_(failed), pending_(pending), exceptions_(std::uncaught_exceptions()) {}
  ~FlushGuard() {
    if (std::uncaught_exceptions() > exceptions_) {
      failed_ = true;
      pending_.clear();
    }
  }

 private:
  bool& failed_;
  std::string& pending_;
  int exceptions_;
};

// The print column after `text` written from `column`: a CR starts the line again, and every
// character but the controls below 32 moves it on. Only what follows the last CR counts, so
// that is looked for from the end, passing over lines of 64 that hold no control at all.
int ColumnAfter(std::string_view text, int column) {
  constexpr std::size_t kLine = 64;
  std::size_t from = 0;
  for (std::size_t end = text.size(); end > 0;) {
    const std::size_t begin = end >= kLine ? end - kLine : 0;
    const std::string_view line = text.substr(begin, end - begin);
    if (line.size() == kLine && LinesAtLeast(line, 32) == kLine) {
      end = begin;
      continue;
    }
    const std::size_t cr = line.rfind('\r');
    if (cr != std::string_view::npos) {
      from = begin + cr + 1;
      column = 0;
      break;
    }
    end = begin;
  }
  for (std::size_t at = from; at < text.size();) {
    const std::size_t plain = LinesAtLeast(text.substr(at), 32);
    column += static_cast<int>(plain);
    at += plain;
    const std::size_t end = std::min(text.size(), at + kLine);
    for (; at < end; ++at) column += static_cast<std::uint8_t>(text[at]) >= 32;
  }
  return column;
}

}  // namespace

OutputFile::OutputFile(const std::string& name, Placement placement)
    : name_(name),
      placement_(placement),
      block_(placement == Placement::kInPlace ? kInPlaceBlock : kPrivateBlock) {
  const auto create = placement_ == Placement::kInPlace ? &platform::FileService::CreateInPlace
                                                        : &platform::FileService::CreateOutput;
  handle_ = Perform(create, platform::Files(), name_);
  Opened();
}

OutputFile::OutputFile(const std::string& name, platform::FileHandle handle)
    : name_(name), placement_(Placement::kInPlace), block_(kInPlaceBlock), handle_(handle) {
  Opened();
}

std::unique_ptr<OutputFile> OutputFile::CreateNewInPlace(const std::string& name) {
  const platform::FileHandle handle =
      Perform(&platform::FileService::CreateNewInPlace, platform::Files(), name);
  if (handle == platform::FileService::kNameTaken) return nullptr;
  return std::unique_ptr<OutputFile>(new OutputFile(name, handle));
}

OutputFile::OutputFile(ScratchFile& scratch) : name_(scratch.Name()) {
  handle_ = scratch.handle_;
  scratch.handle_ = -1;
  Opened();
}

void OutputFile::Opened() {
  open_ = true;
  pending_.reserve(block_);
  RegisterOpenFile(this);
}

OutputFile::~OutputFile() { OutputFile::DiscardFile(); }

void OutputFile::PutChar(std::uint8_t character) {
  if (!open_ || failed_) return;
  pending_.push_back(static_cast<char>(character));
  if (character == '\r') {
    column_ = 0;
  } else if (character >= 32) {
    ++column_;
  }
  if (pending_.size() >= block_) Flush();
}

void OutputFile::PutText(std::string_view text) {
  while (!text.empty() && open_ && !failed_) {
    std::size_t room = block_ - pending_.size();
    std::string_view part = text.substr(0, room);
    column_ = ColumnAfter(part, column_);
    text.remove_prefix(part.size());
    if (pending_.empty() && part.size() == block_) {
      // A whole block of the text goes to the disk as it stands, without a copy.
      WriteBlock(part);
      continue;
    }
    pending_.append(part);
    if (pending_.size() >= block_) Flush();
  }
}

void OutputFile::PutLineEnd() {
  // Every line of every file ends here: the common case needs no column counting.
  if (open_ && !failed_ && pending_.size() + 2 < block_) {
    pending_.append("\r\n", 2);
    column_ = 0;
    return;
  }
  PutText("\r\n");
}

void OutputFile::WriteBytes(std::string_view bytes) { PutText(bytes); }

void OutputFile::WriteLine(std::string_view text) {
  PutUncounted(text);
  PutLineEnd();
}

void OutputFile::WriteWholeLines(std::string_view lines) {
  PutUncounted(lines);
  column_ = 0;
}

void OutputFile::PutUncounted(std::string_view bytes) {
  if (!open_ || failed_ || bytes.empty()) return;
  // A file in place keeps growing a block at a time.
  if (placement_ == Placement::kInPlace) {
    PutText(bytes);
    return;
  }
  if (bytes.size() >= block_) {
    Flush();
    if (open_ && !failed_) WriteBlock(bytes);
    return;
  }
  const std::size_t room = block_ - pending_.size();
  pending_.append(bytes.substr(0, room));
  if (pending_.size() < block_) return;
  Flush();
  if (open_ && !failed_) pending_.append(bytes.substr(room));
}

void OutputFile::Flush() {
  if (pending_.empty() || failed_) return;
  WriteBlock(pending_);
  pending_.clear();
}

void OutputFile::WriteBlock(std::string_view block) {
  FlushGuard guard(failed_, pending_);
  struct FlushingMark {
    bool& flushing;
    ~FlushingMark() { flushing = false; }
  } mark{flushing_};
  flushing_ = true;
  const auto* data = reinterpret_cast<const std::uint8_t*>(block.data());
  std::size_t done = 0;
  // A retry writes only the part that did not reach the disk, and only while the file is
  // open: the handler that a failing write entered may have abandoned it.
  while (done < block.size() && open_) {
    const std::optional<std::size_t> stored =
        TryOnce(&platform::FileService::Write, platform::Files(), handle_, data + done,
                block.size() - done);
    if (!stored) continue;
    if (*stored == 0) {
      HandleFailure(Failure{err::kDiskFull, CurrentStep()});
      continue;
    }
    done += *stored;
  }
}

void OutputFile::Close() {
  if (!open_) return;
  // Closed by the error handler while this file's own write is failing: the block is the one
  // that did not reach the disk, and writing it again would only fail again inside the handler.
  // A file that lost a block is not whole, and must not take the place of the old one.
  if (flushing_ || failed_) {
    AbandonFile();
    return;
  }
  Flush();
  open_ = false;
  ForgetOpenFile(this);
  Perform(&platform::FileService::Close, platform::Files(), handle_);
}

void OutputFile::AbandonFile() {
  if (!open_) return;
  pending_.clear();
  open_ = false;
  ForgetOpenFile(this);
  platform::Files().Discard(handle_);
}

void OutputFile::DiscardFile() {
  if (!open_) return;
  // A capture keeps what was received if the disk takes it, without a word to any handler:
  // the run is already on its way out.
  if (placement_ == Placement::kInPlace && !failed_ && !flushing_) {
    try {
      std::size_t done = 0;
      while (done < pending_.size()) {
        std::size_t stored = platform::Files().Write(
            handle_, reinterpret_cast<const std::uint8_t*>(pending_.data()) + done,
            pending_.size() - done);
        if (stored == 0) break;
        done += stored;
      }
    } catch (const Failure&) {
    }
  }
  OutputFile::AbandonFile();
}

ScratchFile::ScratchFile(const std::string& near) {
  handle_ = Perform(&platform::FileService::CreateScratch, platform::Files(), near, name_);
  exists_ = true;
  RegisterOpenFile(this);
}

ScratchFile::~ScratchFile() { ScratchFile::AbandonFile(); }

void ScratchFile::Remove() {
  if (handle_ >= 0) {
    platform::Files().Discard(handle_);
    handle_ = -1;
  }
  if (!exists_) return;
  Perform(&platform::FileService::DeleteScratch, platform::Files(), name_);
  exists_ = false;
  ForgetOpenFile(this);
}

void ScratchFile::AbandonFile() {
  if (handle_ >= 0) {
    platform::Files().Discard(handle_);
    handle_ = -1;
  }
  if (!exists_) return;
  exists_ = false;
  ForgetOpenFile(this);
  try {
    platform::Files().DeleteScratch(name_);
  } catch (const Failure&) {
  }
}

InputFile::InputFile(const std::string& name)
    : FieldReader(static_cast<ByteSource&>(*this)), name_(name) {
  handle_ = Perform(&platform::FileService::OpenInput, platform::Files(), name_);
  open_ = true;
  RegisterOpenFile(this);
}

InputFile::~InputFile() { InputFile::AbandonFile(); }

std::size_t InputFile::Fill(std::uint8_t* buffer, std::size_t capacity) {
  if (!open_) return 0;
  return Perform(&platform::FileService::Read, platform::Files(), handle_, buffer, capacity);
}

void InputFile::AbandonFile() {
  if (!open_) return;
  open_ = false;
  ForgetOpenFile(this);
  try {
    platform::Files().Close(handle_);
  } catch (const Failure&) {
  }
}

void InputFile::Close() {
  if (!open_) return;
  open_ = false;
  ForgetOpenFile(this);
  Perform(&platform::FileService::Close, platform::Files(), handle_);
}

void DeleteFile(const std::string& name) {
  Perform(&platform::FileService::Delete, platform::Files(), name);
}

}  // namespace halfcell

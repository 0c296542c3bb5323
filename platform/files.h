// The file service: open, create, read, write, close and delete files by name, and list the
// current directory. Every failure raises its ErrorNumber (ENOENT 53, or 76 when a directory
// of the path is missing; ENOSPC and EDQUOT 61; EIO 57; EROFS 70; EACCES 75; EMFILE and ENFILE
// 67; ENAMETOOLONG 64). Only regular files are opened (anything else 75), and a handle used
// after its close fails 52 without reaching a later file. Names are matched without regard to
// letter case: an existing file is opened or deleted whatever the case of its name on disk,
// and creating a file replaces one whose name differs only in case (truncated and rewritten
// under its spelling on disk), so a directory never holds two such names side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halfcell::platform {

using FileHandle = int;

struct DirectoryEntry {
  std::string name;
  bool directory;
};

class FileService {
 public:
  virtual ~FileService() = default;
  virtual FileHandle OpenInput(const std::string& name) = 0;
  // Creates for output, replacing any file of that name.
  virtual FileHandle CreateOutput(const std::string& name) = 0;
  // Reads up to n bytes; 0 only at the physical end of the file.
  virtual std::size_t Read(FileHandle file, std::uint8_t* buffer, std::size_t n) = 0;
  // Stores up to n bytes and returns how many were stored. A failure before anything is
  // stored raises; a failure after some bytes returns the short count, and the next call
  // meets the failure.
  virtual std::size_t Write(FileHandle file, const std::uint8_t* buffer, std::size_t n) = 0;
  virtual void Close(FileHandle file) = 0;
  virtual void Delete(const std::string& name) = 0;
  // Entries of the current directory in the directory's own order; hidden files left out.
  virtual std::vector<DirectoryEntry> ListCurrentDirectory() = 0;
  virtual std::string CurrentDirectory() = 0;
  virtual std::uint64_t FreeBytes() = 0;
};

// The file service in use: the real one unless a test installed another (nullptr restores it).
FileService& Files();
void UseFiles(FileService* files);

}  // namespace halfcell::platform

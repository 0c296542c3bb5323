// A disk held in memory for the reception and splitting tests: named byte strings, matched
// without regard to case, and failures on demand (a create or a write of a chosen file fails
// with a chosen number a chosen number of times, then works).
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "shell/errors.h"

namespace halfcell::test_support {

// Installs itself as the program's file service while it lives, so code under test reaches it
// through platform::Files(). Names become lower-case keys into one map of contents; a handle is an
// index into a list of name and read position. The fault checks run before the map is changed, so
// a failed create leaves the old contents and a failed write adds nothing.
class MemoryDisk : public platform::FileService {
 public:
  MemoryDisk() { platform::UseFiles(this); }
  ~MemoryDisk() override { platform::UseFiles(nullptr); }
  // Not copyable, because the installed pointer refers to this very object.
  MemoryDisk(const MemoryDisk&) = delete;
  MemoryDisk& operator=(const MemoryDisk&) = delete;

  struct Fault {
    std::string name;  // lower case; "" for any file
    ErrorNumber number = 0;
    int times = 0;
    int skip = 0;  // calls that succeed before the first failure
  };
  Fault create_fault;
  Fault write_fault;

  static std::string Key(std::string name) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char can hold.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
  }
  bool Exists(const std::string& name) const { return files_.count(Key(name)) != 0; }
  // A missing file and an empty one both give ""; Exists tells them apart.
  std::string Contents(const std::string& name) const {
    auto it = files_.find(Key(name));
    return it == files_.end() ? std::string() : it->second;
  }
  void Put(const std::string& name, std::string bytes) { files_[Key(name)] = std::move(bytes); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files_) names.push_back(name);
    return names;
  }
  int OpenHandles() const { return open_handles_; }

  platform::FileHandle OpenInput(const std::string& name) override {
    if (!Exists(name)) Raise(err::kFileNotFound);
    return NewHandle(Key(name));
  }
  platform::FileHandle CreateOutput(const std::string& name) override {
    MaybeFail(create_fault, name);
    files_[Key(name)].clear();
    return NewHandle(Key(name));
  }
  std::size_t Read(platform::FileHandle file, std::uint8_t* buffer, std::size_t n) override {
    Handle& handle = handles_.at(file);
    const std::string& data = files_[handle.name];
    // The inner min keeps the subtraction from wrapping if the file was cleared after this handle
    // had read on. With 10 bytes, position 8 and n 512 the count is 2; at the end it is 0.
    std::size_t count = std::min(n, data.size() - std::min(data.size(), handle.position));
    std::copy_n(data.data() + handle.position, count, buffer);
    handle.position += count;
    return count;
  }
  std::size_t Write(platform::FileHandle file, const std::uint8_t* buffer, std::size_t n) override {
    const std::string& name = handles_.at(file).name;
    MaybeFail(write_fault, name);
    // Appends whatever the handle's position, which only Read uses.
    files_[name].append(reinterpret_cast<const char*>(buffer), n);
    return n;
  }
  void Close(platform::FileHandle) override { --open_handles_; }
  void Delete(const std::string& name) override {
    if (files_.erase(Key(name)) == 0) Raise(err::kFileNotFound);
  }
  std::vector<platform::DirectoryEntry> ListCurrentDirectory() override { return {}; }
  std::string CurrentDirectory() override { return "/"; }
  std::uint64_t FreeBytes() override { return 1 << 30; }

 private:
  struct Handle {
    std::string name;
    std::size_t position;
  };
  platform::FileHandle NewHandle(const std::string& key) {
    handles_.push_back({key, 0});
    ++open_handles_;
    // Entries are never removed, so a handle number is not reused after Close; the first is 0.
    return static_cast<platform::FileHandle>(handles_.size()) - 1;
  }
  // Calls for other names use up neither count. With skip 2 and times 1, two matching calls
  // succeed, the third raises and later ones succeed.
  static void MaybeFail(Fault& fault, const std::string& name) {
    if (fault.times == 0) return;
    if (!fault.name.empty() && fault.name != Key(name)) return;
    if (fault.skip > 0) {
      --fault.skip;
      return;
    }
    // Counted before Raise, so the failure is used up even though control leaves here.
    --fault.times;
    Raise(fault.number);
  }
  std::map<std::string, std::string> files_;
  std::vector<Handle> handles_;
  int open_handles_ = 0;
};

}  // namespace halfcell::test_support

// A file service held in memory for the text-record and grid tests: named byte strings, and
// writes that can be made to fail or to store short counts on demand.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "shell/errors.h"

namespace halfcell::testing {

class MemoryFiles : public platform::FileService {
 public:
  MemoryFiles() { platform::UseFiles(this); }
  ~MemoryFiles() override { platform::UseFiles(nullptr); }

  std::map<std::string, std::string> files;  // by lower-case name
  // Write call number `fail_write_at` (counting from 1) raises `fail_with`, `fail_times` times.
  int fail_write_at = 0;
  ErrorNumber fail_with = 0;
  int fail_times = 1;
  // Write call number `short_write_at` stores only `short_count` bytes.
  int short_write_at = 0;
  std::size_t short_count = 0;
  int write_calls = 0;
  int open_handles = 0;

  static std::string Key(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
  }
  std::string& Contents(const std::string& name) { return files[Key(name)]; }
  bool Exists(const std::string& name) const { return files.count(Key(name)) != 0; }

  platform::FileHandle OpenInput(const std::string& name) override {
    if (!Exists(name)) Raise(err::kFileNotFound);
    handles_.push_back({Key(name), 0});
    ++open_handles;
    return static_cast<int>(handles_.size()) - 1;
  }
  platform::FileHandle CreateOutput(const std::string& name) override {
    files[Key(name)].clear();
    handles_.push_back({Key(name), 0});
    ++open_handles;
    return static_cast<int>(handles_.size()) - 1;
  }
  std::size_t Read(platform::FileHandle file, std::uint8_t* buffer, std::size_t n) override {
    Handle& h = handles_.at(file);
    const std::string& data = files[h.name];
    std::size_t count = std::min(n, data.size() - std::min(data.size(), h.position));
    std::copy_n(data.data() + h.position, count, buffer);
    h.position += count;
    return count;
  }
  std::size_t Write(platform::FileHandle file, const std::uint8_t* buffer, std::size_t n) override {
    ++write_calls;
    if (write_calls >= fail_write_at && fail_write_at > 0 && fail_times > 0) {
      --fail_times;
      Raise(fail_with);
    }
    if (write_calls == short_write_at) n = std::min(n, short_count);
    files[handles_.at(file).name].append(reinterpret_cast<const char*>(buffer), n);
    return n;
  }
  void Close(platform::FileHandle) override { --open_handles; }
  void Delete(const std::string& name) override {
    auto found = files.find(Key(name));
    if (found == files.end()) Raise(err::kFileNotFound);
    deleted[found->first] = found->second;
    files.erase(found);
  }
  // What each deleted file held when it went.
  std::map<std::string, std::string> deleted;
  std::vector<platform::DirectoryEntry> ListCurrentDirectory() override { return {}; }
  std::string CurrentDirectory() override { return "/"; }
  std::uint64_t FreeBytes() override { return 1 << 30; }

 private:
  struct Handle {
    std::string name;
    std::size_t position;
  };
  std::vector<Handle> handles_;
};

}  // namespace halfcell::testing

// A file service held in memory: named byte strings matched without regard to case, a
// directory listing, and failures injected on demand (the Nth write, create, open or delete
// raising a chosen error number, a short write, a drive that is not ready k times), with what
// each deleted file held kept for inspection. Outputs behave as on the disk: written under a
// hidden name (".File_1.grd.000001") that Names() shows while it exists, renamed over the old
// file at Close, removed by Discard; a scratch file gets a hidden name of its own. Links are
// not modelled: the real service's tests cover them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ground/errors.h"
#include "platform/files.h"

namespace halfcell::test_support {

class FakeFiles : public platform::FileService {
 public:
  // Installs itself as the file service for its lifetime.
  FakeFiles();
  ~FakeFiles() override;

  // A planned failure: call number `at` (from 1) of an operation raises `number`, `times`
  // times in a row (the calls after it count on). A write may store `stored` bytes first, so
  // the failure shows as a short count and comes on the next call. A fault with a name
  // strikes only calls on that file (matched without regard to case), so a test can aim at one
  // file among several; `at` still counts every call of the operation.
  struct Fault {
    int at = 0;
    ErrorNumber number = 0;
    int times = 1;
    std::size_t stored = 0;
    std::string name{};
  };
  Fault write_fault, create_fault, open_fault, delete_fault;
  // Strikes the outermost CommitGroup: nothing of the group is put in place.
  Fault commit_fault;

  // Write call number `at` stores only its first `stored` bytes and reports that count, with
  // no failure behind it: the caller must carry on with the rest, and a count of 0 is how a
  // disk that took nothing shows itself.
  struct ShortWrite {
    int at = 0;
    std::size_t stored = 0;
  };
  ShortWrite short_write;

  // Contents by name. Set creates a file under the spelling given, or replaces the bytes of
  // one whose name differs only in case, which keeps its own spelling (as another program
  // rewriting it would); an output put in place by Close takes the spelling it was given.
  // A name with a directory part ("sub/x.raw") also makes that directory known, so opening
  // or creating in a directory that neither holds a file nor was added fails with 76.
  void Set(const std::string& name, const std::string& bytes);
  bool Exists(const std::string& name) const;
  // The contents of an existing file (empty when there is none).
  std::string Get(const std::string& name) const;
  // The names on "disk", in creation order (an output counts from its create), with their
  // spelling; hidden temporaries included.
  std::vector<std::string> Names() const;
  // The hidden names (temporaries of outputs, scratch files), which no run may leave behind.
  std::vector<std::string> Hidden() const;
  // Directories shown in the listing.
  void AddDirectory(const std::string& name);

  // Called after every create with the name given (for a scratch file, the name it is made
  // beside), so that a test can make something happen at that moment, a signal say.
  std::function<void(const std::string& name)> on_create;
  // Called after the service has answered a look at a name (Exists), so that a test can let
  // another program take the name between the look and what the caller does next.
  std::function<void(const std::string& name)> on_look;

  std::string current_directory = "/survey";
  std::uint64_t free_bytes = 1234567;
  int write_calls = 0, create_calls = 0, open_calls = 0, delete_calls = 0, commit_calls = 0;
  int open_handles = 0;
  // What each deleted file held when it went, by lower-case name.
  std::map<std::string, std::string> deleted;
  // What each scratch file held when it was removed, by the lower-case name it was made
  // beside (the base name of a conversion for its work file).
  std::map<std::string, std::string> removed_scratch;

  platform::FileHandle OpenInput(const std::string& name) override;
  platform::FileHandle CreateOutput(const std::string& name) override;
  platform::FileHandle CreateInPlace(const std::string& name) override;
  platform::FileHandle CreateNewInPlace(const std::string& name) override;
  platform::FileHandle CreateScratch(const std::string& near, std::string& scratch_name) override;
  std::size_t Read(platform::FileHandle file, std::uint8_t* buffer, std::size_t n) override;
  std::size_t Write(platform::FileHandle file, const std::uint8_t* buffer, std::size_t n) override;
  void Close(platform::FileHandle file) override;
  void Discard(platform::FileHandle file) noexcept override;
  void Delete(const std::string& name) override;
  void DeleteScratch(const std::string& scratch_name) override;
  std::vector<platform::DirectoryEntry> ListCurrentDirectory() override;
  std::string CurrentDirectory() override { return current_directory; }
  std::uint64_t FreeBytes() override { return free_bytes; }
  // One entry per name in any case, so the exact spelling is the only one.
  std::string Resolve(const std::string& name, const std::string& also) override;
  bool Exists(const std::string& name) override {
    const bool found = static_cast<const FakeFiles&>(*this).Exists(name);
    if (on_look) on_look(name);
    return found;
  }
  // Outputs closed in a group wait under their hidden names until the outermost commit, which
  // keeps a differing old file as "name.~N~" when asked to.
  void BeginGroup(OldFiles old_files) override;
  void CommitGroup() override;
  void AbandonGroup() noexcept override;
  void SweepDirectory(const std::string&) noexcept override {}

 private:
  struct Entry {
    std::string name;
    std::string bytes;
    bool directory = false;
    std::string scratch_of{};
  };
  enum class Kind { kInput, kReplace, kInPlace, kScratch };
  struct Handle {
    std::string key;     // the entry read or written, by lower-case name
    std::string target;  // the name the program gave; faults aim at it
    Kind kind = Kind::kInput;
    std::size_t position = 0;
    bool open = false;
  };
  std::vector<Entry> entries_;
  std::vector<Handle> handles_;
  bool short_pending_ = false;
  Entry* Find(const std::string& name);
  const Entry* Find(const std::string& name) const;
  static bool Strikes(const Fault& fault, int call, const std::string& name);
  static void Check(Fault& fault, int call, const std::string& name);
  void CheckDirectoryOf(const std::string& name) const;
  Handle& Open(platform::FileHandle file);
  void CheckOutputName(const std::string& name);
  std::string PrivateName(const std::string& name);
  platform::FileHandle Track(Handle handle);
  // The entry `key` takes the name `name`; the files of that name in any case go.
  void PutInPlace(const std::string& key, const std::string& name);
  int private_names_ = 0;
  int group_depth_ = 0;
  OldFiles group_old_files_ = OldFiles::kReplaced;
  std::vector<std::pair<std::string, std::string>> staged_;  // key of the output, its name
};

}  // namespace halfcell::test_support

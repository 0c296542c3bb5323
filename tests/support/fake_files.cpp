/*
 * Keeps a flat list of entries in memory and serves the file calls from it. A handle stores the
 * lower-case name of its entry, not a pointer, so Read and Write look the entry up again and the
 * list may change between calls. A replacing output starts as a hidden entry; Close renames it
 * over its target, or stages it while a group is open, and the outermost CommitGroup then does the
 * renaming. A call is counted before its fault is tested, so a failed call counts too.
 */
#include "support/fake_files.h"

#include <algorithm>

namespace halfcell::test_support {
namespace {

std::string Lower(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// A std::string can hold a NUL byte, at which a C file call would cut the name short.
void CheckName(const std::string& name) {
  if (name.find('\0') != std::string::npos) Raise(err::kBadFileName);
}

}  // namespace

FakeFiles::FakeFiles() { platform::UseFiles(this); }
FakeFiles::~FakeFiles() { platform::UseFiles(nullptr); }

FakeFiles::Entry* FakeFiles::Find(const std::string& name) {
  for (Entry& entry : entries_) {
    if (Lower(entry.name) == Lower(name)) return &entry;
  }
  return nullptr;
}

const FakeFiles::Entry* FakeFiles::Find(const std::string& name) const {
  return const_cast<FakeFiles*>(this)->Find(name);
}

// An `at` of 0 means no fault. With at = 3 and times = 2, calls 3 and 4 fail and call 5 passes,
// because Check has counted `times` down to 0. Calls on other files do not use up a named fault;
// it waits for the first matching call from `at` on.
bool FakeFiles::Strikes(const Fault& fault, int call, const std::string& name) {
  return fault.at > 0 && call >= fault.at && fault.times > 0 &&
         (fault.name.empty() || Lower(fault.name) == Lower(name));
}

void FakeFiles::Check(Fault& fault, int call, const std::string& name) {
  if (Strikes(fault, call, name)) {
    // Counted down first, because Raise does not return.
    --fault.times;
    Raise(fault.number);
  }
}

// A directory part is there when a directory of that name was added or a file lives in it.
void FakeFiles::CheckDirectoryOf(const std::string& name) const {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return;
  // The slash stays in the folder: for "sub/x" the search is for "sub/", so an entry "sub2/y" does
  // not make the directory known, while "sub/deep/y" does.
  std::string folder = Lower(name.substr(0, slash + 1));
  for (const Entry& entry : entries_) {
    std::string held = Lower(entry.name);
    if (entry.directory && held + "/" == folder) return;
    if (held.compare(0, folder.size(), folder) == 0) return;
  }
  Raise(err::kPathNotFound);
}

// Closed handles stay in the list, so a stale number is refused and never names a newer file. The
// reference holds only until Track adds a handle.
FakeFiles::Handle& FakeFiles::Open(platform::FileHandle file) {
  if (file < 0 || static_cast<std::size_t>(file) >= handles_.size() ||
      !handles_[static_cast<std::size_t>(file)].open)
    Raise(err::kBadFileNameOrNumber);
  return handles_[static_cast<std::size_t>(file)];
}

void FakeFiles::Set(const std::string& name, const std::string& bytes) {
  if (Entry* entry = Find(name)) {
    entry->bytes = bytes;
  } else {
    entries_.push_back({name, bytes, false});
  }
}

bool FakeFiles::Exists(const std::string& name) const {
  const Entry* entry = Find(name);
  return entry != nullptr && !entry->directory;
}

std::string FakeFiles::Get(const std::string& name) const {
  const Entry* entry = Find(name);
  return entry != nullptr ? entry->bytes : std::string();
}

std::vector<std::string> FakeFiles::Names() const {
  std::vector<std::string> names;
  for (const Entry& entry : entries_) {
    if (!entry.directory) names.push_back(entry.name);
  }
  return names;
}

std::vector<std::string> FakeFiles::Hidden() const {
  std::vector<std::string> hidden;
  for (const std::string& name : Names()) {
    std::size_t slash = name.rfind('/');
    // The last part of the name decides: "sub/.x" is hidden, ".sub/x" is not.
    if (name[slash == std::string::npos ? 0 : slash + 1] == '.') hidden.push_back(name);
  }
  return hidden;
}

void FakeFiles::AddDirectory(const std::string& name) { entries_.push_back({name, "", true}); }

platform::FileHandle FakeFiles::Track(Handle handle) {
  // The entry exists by now but the handle does not, so the callback sees the new output and may
  // open files itself; the handle's number is settled afterwards.
  if (handle.kind != Kind::kInput && on_create) on_create(handle.target);
  handle.open = true;
  handles_.push_back(std::move(handle));
  ++open_handles;
  return static_cast<platform::FileHandle>(handles_.size() - 1);
}

platform::FileHandle FakeFiles::OpenInput(const std::string& name) {
  Check(open_fault, ++open_calls, name);
  CheckName(name);
  if (const Entry* entry = Find(name); entry != nullptr && entry->directory)
    Raise(err::kPathFileAccessError);
  // An output closed inside the open group is read from its hidden entry, since the target name
  // still belongs to the old file, if there is one.
  for (const auto& [key, target] : staged_) {
    if (target == name) return Track({key, name, Kind::kInput});
  }
  if (!Exists(name)) {
    // A missing directory is raised first, so kFileNotFound means that the directory is there.
    CheckDirectoryOf(name);
    Raise(err::kFileNotFound);
  }
  return Track({Lower(name), name, Kind::kInput});
}

// Shared by the replacing and the in-place creates, and the place where they are counted. An
// existing file is no obstacle here; only a directory of that name is.
void FakeFiles::CheckOutputName(const std::string& name) {
  Check(create_fault, ++create_calls, name);
  CheckName(name);
  if (const Entry* entry = Find(name); entry != nullptr && entry->directory)
    Raise(err::kPathFileAccessError);
  CheckDirectoryOf(name);
}

// ".<last>.NNNNNN" beside `name`, numbered so that a test can tell one run's from another's.
std::string FakeFiles::PrivateName(const std::string& name) {
  std::size_t slash = name.rfind('/');
  std::string directory = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  std::string number = std::to_string(++private_names_);
  // For "sub/a.raw" as the third private name this gives "sub/.a.raw.000003". The min keeps the
  // unsigned subtraction from wrapping once the number has more than six digits.
  return directory + "." + last + "." +
         std::string(6 - std::min<std::size_t>(6, number.size()), '0') + number;
}

// The old file goes first, because with two entries of one name Find would return whichever comes
// earlier. The entry is looked up only after the removal, which moves entries and would leave an
// earlier pointer stale.
void FakeFiles::PutInPlace(const std::string& key, const std::string& name) {
  std::erase_if(entries_, [&](const Entry& entry) {
    return !entry.directory && Lower(entry.name) == Lower(name) && Lower(entry.name) != key;
  });
  if (Entry* entry = Find(key)) entry->name = name;
}

platform::FileHandle FakeFiles::CreateOutput(const std::string& name) {
  CheckOutputName(name);
  std::string temporary = PrivateName(name);
  entries_.push_back({temporary, "", false});
  // Key and target differ until the output is put in place: bytes go to the hidden entry, faults
  // are aimed at the name the program gave, and an old file of that name stays readable.
  return Track({Lower(temporary), name, Kind::kReplace});
}

platform::FileHandle FakeFiles::CreateInPlace(const std::string& name) {
  platform::FileHandle file = CreateNewInPlace(name);
  if (file == kNameTaken) Raise(err::kPathFileAccessError);
  return file;
}

platform::FileHandle FakeFiles::CreateNewInPlace(const std::string& name) {
  CheckOutputName(name);
  if (Exists(name)) return kNameTaken;
  std::string temporary = PrivateName(name);
  entries_.push_back({temporary, "", false});
  // Renamed at once, so the file shows under its real name before the first write, and Close has
  // nothing left to rename. The short-lived hidden name still uses up a number.
  PutInPlace(Lower(temporary), name);
  return Track({Lower(name), name, Kind::kInPlace});
}

platform::FileHandle FakeFiles::CreateScratch(const std::string& near, std::string& scratch_name) {
  // Whatever holds `near` itself, a directory included, is no obstacle.
  Check(create_fault, ++create_calls, near);
  CheckName(near);
  CheckDirectoryOf(near);
  scratch_name = PrivateName(near);
  // The lower-case base name is kept for DeleteScratch, which files the contents under it.
  entries_.push_back({scratch_name, "", false, Lower(near)});
  return Track({Lower(scratch_name), near, Kind::kScratch});
}

std::size_t FakeFiles::Read(platform::FileHandle file, std::uint8_t* buffer, std::size_t n) {
  Handle& handle = Open(file);
  Entry* entry = Find(handle.key);
  if (entry == nullptr) return 0;
  // The min keeps this from wrapping when Set has shortened the file below the read position;
  // nothing is left then. With 10 bytes, position 8 and n = 4, the read gives 2.
  std::size_t left = entry->bytes.size() - std::min(entry->bytes.size(), handle.position);
  std::size_t count = std::min(n, left);
  std::copy_n(entry->bytes.data() + handle.position, count, buffer);
  handle.position += count;
  return count;
}

std::size_t FakeFiles::Write(platform::FileHandle file, const std::uint8_t* buffer, std::size_t n) {
  Handle& handle = Open(file);
  ++write_calls;
  // Second half of a partial write. With at = 2 and stored = 5, a call 2 of 8 bytes stores 5 and
  // returns 5, and call 3 raises the error. Passing `at` as the call number makes the fault due
  // whatever the count is now. `stored` was zeroed below, so further strikes raise without storing
  // anything.
  if (short_pending_) {
    short_pending_ = false;
    Check(write_fault, write_fault.at, handle.target);
  } else if (Strikes(write_fault, write_calls, handle.target) && write_fault.stored > 0 &&
             write_fault.stored < n) {
    // Part of the block reaches the disk; the failure waits for the next call.
    n = write_fault.stored;
    write_fault.stored = 0;
    short_pending_ = true;
  } else {
    Check(write_fault, write_calls, handle.target);
  }
  // Applies to this one call only, where a fault also strikes later ones.
  if (write_calls == short_write.at) n = std::min(n, short_write.stored);
  Entry* entry = Find(handle.key);
  if (entry == nullptr) Raise(err::kDeviceIoError);
  entry->bytes.append(reinterpret_cast<const char*>(buffer), n);
  return n;
}

void FakeFiles::Close(platform::FileHandle file) {
  Handle& handle = Open(file);
  // Closed before anything below can raise, so a failed Close still releases the handle and the
  // count stays right.
  handle.open = false;
  --open_handles;
  if (handle.kind != Kind::kReplace) return;
  // Something removed the output behind the program's back: there is nothing to rename.
  if (Find(handle.key) == nullptr) Raise(err::kFileNotFound);
  if (group_depth_ > 0) {
    staged_.emplace_back(handle.key, handle.target);
    return;
  }
  PutInPlace(handle.key, handle.target);
}

std::string FakeFiles::Resolve(const std::string& name, const std::string& also) {
  CheckName(name);
  // `also` is tried first and wins when both files exist; the errors below concern `name` alone.
  for (const std::string* spelling : {&also, &name}) {
    if (spelling->empty()) continue;
    if (const Entry* entry = Find(*spelling); entry != nullptr && !entry->directory)
      return entry->name;
  }
  CheckDirectoryOf(name);
  Raise(err::kFileNotFound);
}

void FakeFiles::BeginGroup(OldFiles old_files) {
  // Only the outermost group chooses what happens to old files; a nested call's argument is
  // ignored.
  if (group_depth_++ == 0) group_old_files_ = old_files;
}

void FakeFiles::CommitGroup() {
  if (group_depth_ == 0) Raise(err::kBadFileNameOrNumber);
  // An inner commit only lowers the depth; its outputs stay staged for the outer one.
  if (--group_depth_ > 0) return;
  // Taken out of the member first, so that a commit that raises leaves nothing staged for the next
  // group.
  std::vector<std::pair<std::string, std::string>> staged = std::move(staged_);
  staged_.clear();
  // Check cannot be used here, because the hidden entries must go between the countdown and the
  // Raise. A named fault is compared with the first staged output only.
  if (Strikes(commit_fault, ++commit_calls, staged.empty() ? "" : staged.front().second)) {
    --commit_fault.times;
    for (const auto& output : staged) {
      std::erase_if(entries_,
                    [&](const Entry& entry) { return Lower(entry.name) == output.first; });
    }
    Raise(commit_fault.number);
  }
  for (const auto& [key, target] : staged) {
    const Entry* old = Find(target);
    const Entry* made = Find(key);
    if (group_old_files_ == OldFiles::kNumberedBackup && old != nullptr && made != nullptr &&
        old->bytes != made->bytes) {
      // The lowest free number is taken: with ".~1~" and ".~3~" present, the backup becomes
      // ".~2~".
      int number = 1;
      while (Exists(target + ".~" + std::to_string(number) + "~")) ++number;
      // Copied out first, because push_back may move the entries and leave `old` and `made`
      // dangling.
      std::string bytes = old->bytes;
      entries_.push_back({target + ".~" + std::to_string(number) + "~", bytes, false});
    }
    PutInPlace(key, target);
  }
}

// Ends every nesting level at once. An output that is still open is not staged yet, so its entry
// stays until its own Close or Discard.
void FakeFiles::AbandonGroup() noexcept {
  if (group_depth_ == 0) return;
  group_depth_ = 0;
  for (const auto& output : staged_) {
    std::erase_if(entries_, [&](const Entry& entry) { return Lower(entry.name) == output.first; });
  }
  staged_.clear();
}

// Unlike Close, it ignores a bad or closed handle, so cleanup code may call it after a Close. Only
// a replacing output loses its entry; in-place and scratch files stay.
void FakeFiles::Discard(platform::FileHandle file) noexcept {
  if (file < 0 || static_cast<std::size_t>(file) >= handles_.size()) return;
  Handle& handle = handles_[static_cast<std::size_t>(file)];
  if (!handle.open) return;
  handle.open = false;
  --open_handles;
  if (handle.kind != Kind::kReplace) return;
  std::erase_if(entries_, [&](const Entry& entry) { return Lower(entry.name) == handle.key; });
}

void FakeFiles::Delete(const std::string& name) {
  Check(delete_fault, ++delete_calls, name);
  CheckName(name);
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return !entry.directory && Lower(entry.name) == Lower(name);
  });
  if (found == entries_.end()) {
    if (const Entry* entry = Find(name); entry != nullptr && entry->directory)
      Raise(err::kPathFileAccessError);
    CheckDirectoryOf(name);
    Raise(err::kFileNotFound);
  }
  // A later delete of the same name overwrites what is kept here.
  deleted[Lower(found->name)] = found->bytes;
  entries_.erase(found);
}

// Shares the counter and the fault of Delete, but matches the exact spelling that CreateScratch
// handed out.
void FakeFiles::DeleteScratch(const std::string& scratch_name) {
  Check(delete_fault, ++delete_calls, scratch_name);
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return !entry.directory && entry.name == scratch_name;
  });
  if (found == entries_.end()) Raise(err::kFileNotFound);
  removed_scratch[found->scratch_of] = found->bytes;
  entries_.erase(found);
}

std::vector<platform::DirectoryEntry> FakeFiles::ListCurrentDirectory() {
  std::vector<platform::DirectoryEntry> list;
  for (const Entry& entry : entries_) {
    // A slash marks an entry of another directory. A file "sub/x" does not make "sub" appear here;
    // only AddDirectory does.
    if (entry.name.find('/') == std::string::npos && entry.name[0] != '.')
      list.push_back({entry.name, entry.directory});
  }
  return list;
}

}  // namespace halfcell::test_support

#include "support/fake_files.h"

#include <algorithm>

namespace halfcell::testing {
namespace {

std::string Lower(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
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

bool FakeFiles::Strikes(const Fault& fault, int call, const std::string& name) {
  return fault.at > 0 && call >= fault.at && fault.times > 0 &&
         (fault.name.empty() || Lower(fault.name) == Lower(name));
}

void FakeFiles::Check(Fault& fault, int call, const std::string& name) {
  if (Strikes(fault, call, name)) {
    --fault.times;
    Raise(fault.number);
  }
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

void FakeFiles::AddDirectory(const std::string& name) { entries_.push_back({name, "", true}); }

platform::FileHandle FakeFiles::OpenInput(const std::string& name) {
  Check(open_fault, ++open_calls, name);
  if (!Exists(name)) Raise(err::kFileNotFound);
  handles_.push_back({Lower(name), 0, true});
  ++open_handles;
  return static_cast<platform::FileHandle>(handles_.size() - 1);
}

platform::FileHandle FakeFiles::CreateOutput(const std::string& name) {
  Check(create_fault, ++create_calls, name);
  Set(name, "");
  handles_.push_back({Lower(name), 0, true});
  ++open_handles;
  return static_cast<platform::FileHandle>(handles_.size() - 1);
}

std::size_t FakeFiles::Read(platform::FileHandle file, std::uint8_t* buffer, std::size_t n) {
  Handle& handle = handles_.at(static_cast<std::size_t>(file));
  if (!handle.open) Raise(err::kBadFileNameOrNumber);
  Entry* entry = Find(handle.key);
  if (entry == nullptr) return 0;
  std::size_t left = entry->bytes.size() - std::min(entry->bytes.size(), handle.position);
  std::size_t count = std::min(n, left);
  std::copy_n(entry->bytes.data() + handle.position, count, buffer);
  handle.position += count;
  return count;
}

std::size_t FakeFiles::Write(platform::FileHandle file, const std::uint8_t* buffer, std::size_t n) {
  Handle& handle = handles_.at(static_cast<std::size_t>(file));
  if (!handle.open) Raise(err::kBadFileNameOrNumber);
  ++write_calls;
  if (short_pending_) {
    short_pending_ = false;
    Check(write_fault, write_fault.at, handle.key);
  } else if (Strikes(write_fault, write_calls, handle.key) && write_fault.stored > 0 &&
             write_fault.stored < n) {
    // Part of the block reaches the disk; the failure waits for the next call.
    n = write_fault.stored;
    write_fault.stored = 0;
    short_pending_ = true;
  } else {
    Check(write_fault, write_calls, handle.key);
  }
  if (write_calls == short_write.at) n = std::min(n, short_write.stored);
  Entry* entry = Find(handle.key);
  if (entry == nullptr) Raise(err::kDeviceIoError);
  entry->bytes.append(reinterpret_cast<const char*>(buffer), n);
  return n;
}

void FakeFiles::Close(platform::FileHandle file) {
  Handle& handle = handles_.at(static_cast<std::size_t>(file));
  if (!handle.open) Raise(err::kBadFileNameOrNumber);
  handle.open = false;
  --open_handles;
}

void FakeFiles::Delete(const std::string& name) {
  Check(delete_fault, ++delete_calls, name);
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return !entry.directory && Lower(entry.name) == Lower(name);
  });
  if (found == entries_.end()) Raise(err::kFileNotFound);
  deleted[Lower(found->name)] = found->bytes;
  entries_.erase(found);
}

std::vector<platform::DirectoryEntry> FakeFiles::ListCurrentDirectory() {
  std::vector<platform::DirectoryEntry> list;
  for (const Entry& entry : entries_) {
    if (entry.name.find('/') == std::string::npos && entry.name[0] != '.')
      list.push_back({entry.name, entry.directory});
  }
  return list;
}

}  // namespace halfcell::testing

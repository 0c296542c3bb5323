// The lock files that serial tools share: before a program opens a device it creates
// LCK..<name> in the lock directory (/run/lock), holding its process id in ten characters and
// a line end, and removes it when it lets go. A lock whose process no longer exists is stale
// and is taken over; a live one means the device is in use (55, "File already open"). A lock
// directory that this user may not write is no reason to refuse the device: the open goes on
// without a lock of its own, honouring the others'. Nothing here stops a program that reads
// the device without a lock; OpenersOf tells who has a device open.
#pragma once

#include <string>
#include <vector>

namespace halfcell::platform {

// HALFCELL_LOCK_DIR when set and not empty, else /run/lock.
std::string LockDirectory();

// The lock file's path for a device: its links resolved, its path below /dev with "/" as "_"
// (/dev/ttyUSB0: LCK..ttyUSB0; /dev/pts/3: LCK..pts_3).
std::string LockFilePath(const std::string& device);

struct LockHolder {
  int pid = 0;        // 0: no lock file, or one that names no process
  bool live = false;  // that process exists
};
LockHolder ReadLockHolder(const std::string& device);

// The processes (their ids) that have the device open, as far as this user may see.
std::vector<int> OpenersOf(const std::string& device);

// The name of the program that process `pid` runs, as the kernel keeps it (at most 15
// characters); "" where it cannot be read.
std::string ProgramOf(int pid);

class DeviceLock {
 public:
  DeviceLock() = default;
  ~DeviceLock() { Release(); }
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

  // Raises 55 when a live process other than this one holds the device's lock.
  void Take(const std::string& device);
  // Removes the lock file if this process made it; never fails.
  void Release();

 private:
  std::string path_;  // empty while no lock of ours exists
};

}  // namespace halfcell::platform

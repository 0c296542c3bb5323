/*
 * Lists the machine's serial devices with the COM port mapped to each and whether this user can
 * use it. SerialDevices gathers the device paths from the by-id links, the /dev nodes and the two
 * mapped ports; each path then goes to PortsOf and StateOf, which add its ports and its condition.
 * The mapping itself is read from the platform layer, so it has to be set before either public
 * function runs. The report is built as one string and printed at the end, with untrusted names
 * passed through Printable.
 */
#include "app/ports_command.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "app/command_line.h"
#include "devices/serial.h"
#include "platform/serial_lock.h"

namespace halfcell {
namespace {

namespace fs = std::filesystem;

constexpr char kPortsUsage[] = "usage: halfcell ports";

struct Device {
  std::string path;
  std::string named_as;  // the /dev/serial/by-id link that names it, if any
};

// A /dev/ttyS node exists for every possible port; the kernel knows a UART behind it only
// where its type is not 0 (unknown).
bool RealSerialPort(const std::string& name) {
  // A missing or unreadable type file makes the extraction fail, which counts as no port, just as
  // a type of 0 does.
  std::ifstream type("/sys/class/tty/" + name + "/type");
  int number = 0;
  return static_cast<bool>(type >> number) && number != 0;
}

std::vector<Device> SerialDevices() {
  std::vector<Device> devices;
  std::error_code error;
  // With an error_code, a directory that cannot be opened gives an empty loop instead of an
  // exception. The link is resolved to its node, so that the scan of /dev below can recognise the
  // same device; a dangling link is skipped.
  for (const auto& entry : fs::directory_iterator("/dev/serial/by-id", error)) {
    const fs::path target = fs::canonical(entry.path(), error);
    if (!error) devices.push_back({target.string(), entry.path().string()});
  }
  std::vector<std::string> nodes;
  for (const auto& entry : fs::directory_iterator("/dev", error)) {
    const std::string name = entry.path().filename().string();
    const bool usb = name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
    if (usb || (name.rfind("ttyS", 0) == 0 && RealSerialPort(name))) {
      nodes.push_back(entry.path().string());
    }
  }
  // Directory order is unspecified, so sorting keeps the output stable. The order is by text:
  // ttyS10 comes before ttyS2.
  std::sort(nodes.begin(), nodes.end());
  for (const std::string& node : nodes) {
    const bool named = std::any_of(devices.begin(), devices.end(),
                                   [&](const Device& d) { return d.path == node; });
    if (!named) devices.push_back({node, ""});
  }
  // The ports' own devices too: a pseudo-terminal or a link of the user's.
  for (int port = 1; port <= 2; ++port) {
    // The mapped path may be a link, so both forms are compared with the list. A link to
    // /dev/pts/3 is listed as /dev/pts/3, and a second port mapped to the same device then finds
    // it there. A mapped path that does not exist is left out.
    const std::string mapped = platform::SerialDevicePath(port);
    const std::string resolved = fs::weakly_canonical(mapped, error).string();
    const bool listed = std::any_of(devices.begin(), devices.end(), [&](const Device& d) {
      return d.path == resolved || d.path == mapped;
    });
    if (!listed && fs::exists(mapped, error)) devices.push_back({resolved, ""});
  }
  return devices;
}

std::string PortsOf(const std::string& device) {
  std::string ports;
  std::error_code error;
  for (int port = 1; port <= 2; ++port) {
    const std::string mapped = platform::SerialDevicePath(port);
    // Matches through links as well, since the list holds resolved paths. A device that both ports
    // map to gives "COM1,COM2".
    if (mapped == device || fs::weakly_canonical(mapped, error).string() == device) {
      ports += ports.empty() ? "" : ",";
      ports += port == 1 ? "COM1" : "COM2";
    }
  }
  return ports;
}

std::string JoinPids(const std::vector<int>& pids) {
  std::string text;
  for (int pid : pids) {
    if (!text.empty()) text += ' ';
    text += std::to_string(pid);
  }
  return text;
}

std::string StateOf(const std::string& device) {
  // A port mapped to a /dev/ttyS node with no UART behind it is listed all the same.
  const std::string name = fs::path(device).filename().string();
  if (device.rfind("/dev/ttyS", 0) == 0 && !RealSerialPort(name)) {
    return "no serial port behind this device (error 68 when opened)";
  }
  std::string state;
  // access checks permissions for the real user without opening the device, so "can open" may
  // still be followed by a lock or another opener.
  if (access(device.c_str(), R_OK | W_OK) == 0) {
    state = "can open";
  } else {
    state = "no access (join the dialout group: sudo usermod -aG dialout $USER, then log in again)";
  }
  const platform::LockHolder holder = platform::ReadLockHolder(device);
  // A pid of 0 means no lock; one whose process is gone is reported as stale.
  if (holder.pid != 0 && holder.live) {
    const std::string program = platform::ProgramOf(holder.pid);
    state += "; locked by process " + std::to_string(holder.pid) +
             (program.empty() ? "" : " (" + Printable(program) + ")");
  } else if (holder.pid != 0) {
    state += "; stale lock of process " + std::to_string(holder.pid);
  }
  std::vector<int> openers = platform::OpenersOf(device);
  // This process is not another holder, so its own pid is dropped.
  openers.erase(std::remove(openers.begin(), openers.end(), static_cast<int>(getpid())),
                openers.end());
  if (!openers.empty()) state += "; open by process " + JoinPids(openers);
  return state;
}

}  // namespace

std::string PortMappingText() {
  std::string text = "Ports now:\n";
  for (int port = 1; port <= 2; ++port) {
    const std::string source = platform::SerialDeviceSource(port);
    text += "  COM" + std::to_string(port) + "  " + Printable(platform::SerialDevicePath(port)) +
            "  (" + (source == "default" ? "default" : "from " + source) + ")\n";
  }
  return text;
}

int RunPortsCommand(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::printf("%s\n", kPortsUsage);
    return 0;
  }
  if (!arguments.empty()) {
    const std::string& first = arguments[0];
    // A lone "-" counts as an argument, not an option; only the first argument is named.
    const char* what =
        first.size() > 1 && first[0] == '-' ? "unknown option" : "unexpected argument";
    std::fprintf(stderr, "halfcell ports: %s '%s'; %s\n", what, Printable(first).c_str(),
                 kPortsUsage);
    return 2;
  }
  std::string out = PortMappingText();
  const std::vector<Device> devices = SerialDevices();
  out += devices.empty() ? "No serial devices found.\n" : "Serial devices:\n";
  for (const Device& device : devices) {
    out += "  " + Printable(device.path);
    const std::string ports = PortsOf(device.path);
    if (!ports.empty()) out += " [" + ports + "]";
    if (!device.named_as.empty()) out += " (" + Printable(device.named_as) + ")";
    out += ": " + StateOf(device.path) + "\n";
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace halfcell

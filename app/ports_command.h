// halfcell ports: the serial devices of the machine, which of them port 1 and port 2 map to
// and from where, whether this user may open each, and whether another process holds it
// (its lock file, or the device simply open). Also the mapping lines of halfcell --help.
#pragma once

#include <string>
#include <vector>

namespace halfcell {

int RunPortsCommand(const std::vector<std::string>& arguments);

// "Ports now:" and a line for COM1 and COM2: the device and where the mapping comes from.
std::string PortMappingText();

}  // namespace halfcell

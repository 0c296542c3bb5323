#include "support/private_names.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>

namespace halfcell::test_support {

std::string BootTag() {
  std::ifstream source("/proc/sys/kernel/random/boot_id");
  std::string id, digits;
  std::getline(source, id);
  for (char c : id) {
    if (std::isxdigit(static_cast<unsigned char>(c)) && digits.size() < 8) digits += c;
  }
  return digits;
}

std::string GoneOwner() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return std::to_string(child) + "_" + BootTag() + "_";
}

std::string LivingOwner() { return std::to_string(getppid()) + "_" + BootTag() + "_"; }

}  // namespace halfcell::test_support

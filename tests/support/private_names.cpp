/*
 * Builds owner prefixes from a process id and the boot id, and marks a directory with an extended
 * attribute named after such an owner.
 */
#include "support/private_names.h"

#include <sys/wait.h>
#include <sys/xattr.h>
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
  // Until it is reaped, an ended child still holds its pid as a zombie and could pass for alive.
  waitpid(child, nullptr, 0);
  return std::to_string(child) + "_" + BootTag() + "_";
}

std::string LivingOwner() { return std::to_string(getppid()) + "_" + BootTag() + "_"; }

void MarkRunOf(const std::string& directory, const std::string& owner) {
  const std::string token = owner.substr(0, owner.size() - 1);  // without the last '_'
  setxattr(directory.c_str(), ("user.halfcell.run." + token).c_str(), "", 0, 0);
}

}  // namespace halfcell::test_support

// The owner tag of the file service's hidden names on arbitrary names: a name it takes is
// exactly the point, the name served, ".~", the kind, the pid, the boot and the suffix that it
// reads from it, and the names the service makes for any file name are taken, with this run
// as their owner and the file's name as what they serve.
#include <unistd.h>

#include <string>

#include "fuzz_check.h"
#include "platform/files_private.h"

namespace {

using halfcell::fuzz::Shown;
namespace files = halfcell::platform::files_internal;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::optional<files::PrivateOwner> owner = files::OwnerOf(name);
  const std::string stem = files::ServedStem(name);
  FUZZ_REQUIRE(owner.has_value() == !stem.empty(), Shown(name));
  if (owner) {
    FUZZ_REQUIRE(owner->pid > 0 && owner->boot.size() == 8, Shown(name));
    FUZZ_REQUIRE(stem.find('/') == std::string::npos && stem.size() <= files::kLongestStem,
                 Shown(name));
    const std::string rebuilt = "." + stem + ".~" + owner->kind + std::to_string(owner->pid) + "_" +
                                owner->boot + "_" + name.substr(name.size() - 6);
    FUZZ_REQUIRE(rebuilt == name, Shown(name) + " read back as " + Shown(rebuilt));
  }
  // Any last part of a file name, as the service would serve it.
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return 0;
  for (char kind : {files::kWorkKind, files::kKeptKind, files::kRecordKind, files::kLinkedKind}) {
    const std::string made =
        name.size() % 2 == 0
            ? files::PrivateName({"", name}, kind)
            : files::NumberedPrivateName({"", name}, kind, static_cast<unsigned>(size));
    const std::optional<files::PrivateOwner> made_owner = files::OwnerOf(made);
    FUZZ_REQUIRE(made_owner && made_owner->kind == kind && made_owner->pid == getpid() &&
                     files::ServedStem(made) == name.substr(0, files::kLongestStem),
                 Shown(name) + " made " + Shown(made));
  }
  return 0;
}

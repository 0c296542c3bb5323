// The commit record's parser on arbitrary bytes, read as the record of a run that has gone: a
// record it takes whole names only that run's private work files, the names they serve and
// their kept names in the record's own directory, and is exactly what the writer makes of what
// was read; no cut of a whole record is taken, and none of it passes for a foreign one.
#include <string>

#include "fuzz_check.h"
#include "platform/files_private.h"
#include "platform/files_record.h"

namespace {

using halfcell::fuzz::Shown;
namespace files = halfcell::platform::files_internal;

const std::string kOwner = "4242_0123abcd_";
const std::string kRecord = ".deck.grd.~r" + kOwner + "Rr0123";

bool Inside(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name != "." && name != "..";
}

bool OwnersPrivate(const std::string& name, char kind) {
  std::optional<files::PrivateOwner> owner = files::OwnerOf(name);
  return owner && owner->kind == kind && owner->pid == 4242 && owner->boot == "0123abcd";
}

// The properties of what the parser makes of `text`.
void Check(const std::string& text) {
  const files::ParsedRecord parsed = files::ParseRecord(text, kRecord);
  if (parsed.state != files::ParsedRecord::State::kWhole) {
    FUZZ_REQUIRE(parsed.entries.empty(), Shown(text));
    return;
  }
  FUZZ_REQUIRE(!parsed.entries.empty(), Shown(text));
  for (const files::CommitEntry& entry : parsed.entries) {
    FUZZ_REQUIRE(
        OwnersPrivate(entry.temporary, entry.linked ? files::kLinkedKind : files::kWorkKind),
        Shown(entry.temporary));
    FUZZ_REQUIRE(!entry.linked || (entry.kept.empty() && !entry.content.empty()),
                 Shown(entry.temporary));
    FUZZ_REQUIRE(Inside(entry.last) && !files::OwnerOf(entry.last), Shown(entry.last));
    FUZZ_REQUIRE(entry.last.starts_with(files::ServedStem(entry.temporary)), Shown(entry.last));
    FUZZ_REQUIRE(entry.kept.empty() || OwnersPrivate(entry.kept, files::kKeptKind) ||
                     (entry.kept.starts_with(entry.last + ".~") && Inside(entry.kept)),
                 Shown(entry.kept));
  }
  FUZZ_REQUIRE(files::RecordText(parsed.entries) == text, Shown(text));
  for (std::size_t cut = 0; cut < text.size(); cut += 1 + text.size() / 64) {
    FUZZ_REQUIRE(
        files::ParseRecord(text.substr(0, cut), kRecord).state == files::ParsedRecord::State::kTorn,
        Shown(text.substr(0, cut)));
  }
}

}  // namespace

// The input as it stands, and as the fields of a record with a good checksum around them, so
// that the checks of each field are reached by more than the seeds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check(text);
  std::size_t fields = 0;
  for (char c : text) fields += c == '\0';
  Check(files::SealedRecord(text, fields / 6));
  return 0;
}

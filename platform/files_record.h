// The record of a group's commit, which lets a later run finish or undo a commit that was cut
// short. It names only private files of its own owner in its own directory: the new file's
// work name, from which the name it goes to follows, and the old file's second name (a private
// one, or the numbered backup of that same name). A checksum at its end tells a record that a
// power cut or a kill left short, zeroed or half-written from a whole one, and the size and
// modification time of each new file tell a later run whether the file at the name is that
// file. An entry whose old file the commit keeps by exchanging the two names (the old file ends
// under the new one's private name) carries a digest of the new file's bytes instead of a kept
// name: sizes and times cannot tell two conversions of one survey apart, the bytes can, and
// where the bytes are the same it does not matter which of the two is at the name. The parser
// is pure and takes any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halfcell::platform::files_internal {

struct CommitEntry {
  std::string temporary;  // the new file's private name
  std::string last;       // the name it goes to
  std::string kept;       // the old file's second name; empty when nothing was there
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // seconds
  // Exchanged and linked entries only (kept is empty then): ContentDigest of the new file, 16
  // hex digits.
  std::string content;
  // Linked: the new file had no name (its private name is of kLinkedKind) and is linked at its
  // own by the commit; nothing was at that name. Follows from the private name.
  bool linked = false;
};

// FNV-1a over bytes, continued from `hash`; ContentDigest shows it as a record field.
constexpr std::uint64_t kDigestStart = 14695981039346656037ull;
std::uint64_t Digest(std::uint64_t hash, const void* bytes, std::size_t n);
std::string ContentDigest(std::uint64_t hash);

// The entry with the size and time of its new file, as `directory` holds it now (through
// `fd`, the new file still open, where it is not -1).
CommitEntry Stamped(CommitEntry entry, const std::string& directory, int fd = -1);

std::string RecordText(const std::vector<CommitEntry>& entries);
// A record of `count` entries whose fields, each ended by a NUL, are `fields`: the beginning
// and the end that a whole record has around them.
std::string SealedRecord(std::string_view fields, std::size_t count);

// Larger than any record a commit writes: a file beyond it is no record of ours.
constexpr std::size_t kLongestRecord = 1 << 20;

struct ParsedRecord {
  enum class State {
    kWhole,    // every entry names only what its owner's commit can have made
    kTorn,     // cut short before its end: written before any rename, so it commits nothing
    kForeign,  // whole, but naming what no commit of its owner makes: never acted on
  };
  State state;
  std::vector<CommitEntry> entries;  // only when whole
};

// `record` is the record's own last name, whose owner each entry's names must carry too.
ParsedRecord ParseRecord(std::string_view text, const std::string& record);

}  // namespace halfcell::platform::files_internal

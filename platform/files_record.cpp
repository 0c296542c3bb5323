/*
 * Writes a group's commit entries as the text of a record and reads such text back. RecordText
 * lays out six NUL-ended fields for an entry, and SealedRecord puts the magic before them and
 * "end", the count and the checksum after them. ParseRecord works from the outside in: it takes
 * the last three fields off the end, compares the checksum, and only then cuts the body into
 * entries, which Checked tests against the owner in the record's name. Writer and parser share the
 * field order, so they change together. Stamped has to run before RecordText where size and time
 * are to come from the disk.
 */
#include "platform/files_record.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <optional>

#include "platform/files_private.h"
#include "platform/files_system.h"

namespace halfcell::platform::files_internal {
namespace {

constexpr std::string_view kMagic = "halfcell-commit-2";
constexpr std::string_view kEnd = "end";
constexpr std::size_t kFieldsPerEntry = 6;

// Padded to a fixed width, so 10 becomes "000000000000000a": DigestField takes exactly 16 digits,
// and ParseRecord compares the checksum as text.
std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

// A zeroed or half-written record fails it, which is all it is for.
std::uint64_t Checksum(std::string_view bytes) {
  return Digest(kDigestStart, bytes.data(), bytes.size());
}

bool DigestField(std::string_view text) {
  if (text.size() != 16) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<std::uint64_t> Unsigned(std::string_view text) {
  // Nineteen digits stay below 2^64, so the loop cannot overflow. With leading zeros refused, a
  // number has one spelling: "0" passes, "007" does not.
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::optional<std::int64_t> Signed(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  std::optional<std::uint64_t> magnitude = Unsigned(negative ? text.substr(1) : text);
  // "-0" is refused because std::to_string never writes it; a lone "-" fails in Unsigned as empty.
  if (!magnitude || (negative && *magnitude == 0)) return std::nullopt;
  const auto value = static_cast<std::int64_t>(*magnitude);  // below 10^19, so it fits
  return negative ? -value : value;
}

// "<last>.~N~", the numbered backup of `last` made while the old file was still there.
bool NumberedBackupOf(const std::string& kept, const std::string& last) {
  if (kept.size() < last.size() + 4 || kept.compare(0, last.size(), last) != 0) return false;
  std::string_view tail = std::string_view(kept).substr(last.size());
  if (!tail.starts_with(".~") || !tail.ends_with("~")) return false;
  // For "a.txt.~12~" the tail is ".~12~", five long, and the two characters from index 2 are the
  // number. The shortest tail, ".~1~", is the 4 in the size test above.
  std::optional<std::uint64_t> number = Unsigned(tail.substr(2, tail.size() - 3));
  return number && *number > 0;
}

// The field that `end` closes, moving `end` to where it starts.
bool LastField(std::string_view text, std::size_t& end, std::string_view& field) {
  if (end == 0 || text[end - 1] != '\0') return false;
  const std::size_t stop = end - 1;
  // With "a\0b\0" and `end` 4, `stop` is 3, the NUL before it is at 1, and the field is "b" with
  // `end` now 2. At `stop` 0 the subtraction would wrap and search the whole text, hence the
  // separate case.
  const std::size_t start = stop == 0 ? std::string_view::npos : text.rfind('\0', stop - 1);
  const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
  field = text.substr(from, stop - from);
  end = from;
  return true;
}

bool SameOwner(const PrivateOwner& a, const PrivateOwner& b) {
  return a.pid == b.pid && a.boot == b.boot;
}

// The entry's names, if they are all a commit of `owner` can have made.
std::optional<CommitEntry> Checked(const std::string_view* fields, const PrivateOwner& owner) {
  CommitEntry entry;
  entry.temporary = std::string(fields[0]);
  const std::string rest(fields[1]);
  entry.kept = std::string(fields[2]);
  std::optional<PrivateOwner> made = OwnerOf(entry.temporary);
  if (!made || (made->kind != kWorkKind && made->kind != kLinkedKind) || !SameOwner(*made, owner))
    return std::nullopt;
  entry.linked = made->kind == kLinkedKind;
  const std::string stem = ServedStem(entry.temporary);
  // Only a name too long for a private name goes on beyond the stem it carries.
  if (!rest.empty() && stem.size() != kLongestStem) return std::nullopt;
  entry.last = stem + rest;
  // The name must be a single part inside the directory, and not itself a hidden name of the
  // service, or a record could send one private file over another.
  if (entry.last.size() > 255 || entry.last.find('/') != std::string::npos ||
      entry.last.find('\0') != std::string::npos || entry.last == "." || entry.last == ".." ||
      OwnerOf(entry.last))
    return std::nullopt;
  if (!entry.kept.empty()) {
    std::optional<PrivateOwner> kept = OwnerOf(entry.kept);
    // A private second name must carry the same owner and the same stem as the work name, which
    // ties it to this entry's file.
    const bool private_kept = kept && kept->kind == kKeptKind && SameOwner(*kept, owner) &&
                              ServedStem(entry.kept) == stem;
    if (!private_kept && !NumberedBackupOf(entry.kept, entry.last)) return std::nullopt;
  }
  entry.content = std::string(fields[5]);
  // An exchanged entry keeps its old file under the work name: no second name of its own.
  if (!entry.content.empty() && (!DigestField(entry.content) || !entry.kept.empty()))
    return std::nullopt;
  // What tells a linked file at its name from another is its digest.
  if (entry.linked && entry.content.empty()) return std::nullopt;
  std::optional<std::uint64_t> size = Unsigned(fields[3]);
  std::optional<std::int64_t> modified = Signed(fields[4]);
  if (!size || !modified) return std::nullopt;
  entry.size = *size;
  entry.modified = *modified;
  return entry;
}

}  // namespace

std::uint64_t Digest(std::uint64_t hash, const void* bytes, std::size_t n) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < n; ++i) {
    hash ^= at[i];
    // The product wraps modulo 2^64, as FNV-1a needs. Since the state is just `hash`, bytes fed in
    // several pieces give the same digest as in one.
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string ContentDigest(std::uint64_t hash) { return Hex(hash); }

CommitEntry Stamped(CommitEntry entry, const std::string& directory, int fd) {
  struct stat info;
  // A linked entry's file has nothing at its private name, so it can be looked at only through
  // `fd`. The path is joined without a separator: `directory` must bring its own. If the look
  // fails, the entry keeps the size and time it came with.
  const int got = fd >= 0 ? fstat(fd, &info) : Lstat((directory + entry.temporary).c_str(), &info);
  if (got == 0) {
    entry.size = static_cast<std::uint64_t>(info.st_size);
    entry.modified = info.st_mtim.tv_sec;
  }
  return entry;
}

std::string RecordText(const std::vector<CommitEntry>& entries) {
  std::string fields;
  for (const CommitEntry& entry : entries) {
    const std::string stem = ServedStem(entry.temporary);
    // A name of 230 bytes has 220 in its stem, so the last 10 go here; for a name that fits, this
    // is empty and Checked rebuilds it from the stem alone.
    const std::string rest = entry.last.size() > stem.size() ? entry.last.substr(stem.size()) : "";
    for (const std::string& field : {entry.temporary, rest, entry.kept, std::to_string(entry.size),
                                     std::to_string(entry.modified), entry.content}) {
      fields += field;
      fields += '\0';
    }
  }
  return SealedRecord(fields, entries.size());
}

std::string SealedRecord(std::string_view fields, std::size_t count) {
  std::string text(kMagic);
  text += '\0';
  text += fields;
  // Taken before "end" is added, so it covers the magic and the fields but not the count, which
  // ParseRecord compares with the entries it finds.
  const std::string sum = Hex(Checksum(text));
  text += kEnd;
  text += '\0';
  text += std::to_string(count);
  text += '\0';
  text += sum;
  text += '\0';
  return text;
}

ParsedRecord ParseRecord(std::string_view text, const std::string& record) {
  // The difference matters to RecoverCommit: it removes a torn record and lets its owner's
  // leftovers go, but leaves a foreign one with them.
  ParsedRecord torn{ParsedRecord::State::kTorn, {}};
  ParsedRecord foreign{ParsedRecord::State::kForeign, {}};
  if (text.size() > kLongestRecord) return foreign;
  // The end: "end", the count and the checksum, each ended by a NUL.
  std::string_view fields[3];
  std::size_t end = text.size();
  // Filled backwards, so fields[0] is "end", fields[1] the count and fields[2] the checksum; `end`
  // then stops where the checksummed bytes do.
  for (int i = 2; i >= 0; --i) {
    if (!LastField(text, end, fields[i])) return torn;
  }
  if (fields[0] != kEnd || fields[2] != Hex(Checksum(text.substr(0, end)))) return torn;
  std::optional<std::uint64_t> count = Unsigned(fields[1]);
  std::string_view body = text.substr(0, end);
  // Comparing the NUL too keeps out a longer magic that merely starts the same; the size test
  // makes that index valid.
  if (!body.starts_with(kMagic) || body.size() <= kMagic.size() || body[kMagic.size()] != '\0')
    return foreign;
  body.remove_prefix(kMagic.size() + 1);
  std::optional<PrivateOwner> owner = OwnerOf(record);
  if (!count || *count == 0 || !owner || owner->kind != kRecordKind) return foreign;
  ParsedRecord parsed{ParsedRecord::State::kWhole, {}};
  while (!body.empty()) {
    std::string_view entry[kFieldsPerEntry];
    for (std::string_view& field : entry) {
      const std::size_t stop = body.find('\0');
      if (stop == std::string_view::npos) return foreign;
      field = body.substr(0, stop);
      body.remove_prefix(stop + 1);
    }
    std::optional<CommitEntry> checked = Checked(entry, *owner);
    if (!checked) return foreign;
    parsed.entries.push_back(std::move(*checked));
    // Tested inside the loop so that parsing stops at the first surplus entry; too few show only
    // after it.
    if (parsed.entries.size() > *count) return foreign;
  }
  if (parsed.entries.size() != *count) return foreign;
  return parsed;
}

}  // namespace halfcell::platform::files_internal

/*
 * Converts names one character at a time and wraps a file service so that its callers deal in code
 * page bytes while the service inside deals in UTF-8. Names going in pass through DiskNameOf;
 * names coming back, from a listing, a scratch file or a resolved path, pass through
 * ProgramNameOf. Both decoding functions share one loop and differ in what they do with a
 * character that has no byte. Handles and data pass straight through.
 */
#include "platform/name_encoding.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "ground/code_page.h"

namespace halfcell::platform {
namespace {

// The code point of the UTF-8 sequence at `at`, moving past it; nullopt for a byte that does
// not start a well-formed sequence (overlong forms and surrogates included).
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  // The lead byte gives the length and the first bits, each later byte six more: C3 A9 has length
  // 2, starts as 3 and ends as 3 * 64 + 41 = 233, or E9.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // 80 to C1 are continuation bytes or could only start an overlong form, and a lead above F4
  // would pass 10FFFF. The length test must come before the loop, which reads up to `length` bytes
  // without looking for the end.
  if (lead < 0xC2 || lead > 0xF4 || at + length > text.size()) return std::nullopt;
  char32_t code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  // The smallest code point that needs each length, indexed by that length: E0 9F BF decodes to
  // 7FF, below 800, and is refused as overlong.
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  at += length;
  return code;
}

// nullopt when the name is not UTF-8; `exact` also when a character has no byte.
std::optional<std::string> Decode(std::string_view disk_name, bool exact) {
  std::string name;
  for (std::size_t at = 0; at < disk_name.size();) {
    const std::size_t start = at;
    const std::optional<char32_t> code = NextCodePoint(disk_name, at);
    if (!code) return std::nullopt;
    // The glyph is looked up by its own bytes on disk, from `start` to where NextCodePoint left
    // `at`.
    const std::optional<std::uint8_t> byte =
        *code < 0x80 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*code))
                     : HighByteOfGlyph(disk_name.substr(start, at - start));
    if (!byte && exact) return std::nullopt;
    name += byte ? static_cast<char>(*byte) : kNameStandIn;
  }
  return name;
}

class LocaleNames final : public FileService {
 public:
  explicit LocaleNames(FileService& inner) : inner_(inner) {}
  FileHandle OpenInput(const std::string& name) override {
    return inner_.OpenInput(DiskNameOf(name));
  }
  FileHandle CreateOutput(const std::string& name) override {
    return inner_.CreateOutput(DiskNameOf(name));
  }
  FileHandle CreateInPlace(const std::string& name) override {
    return inner_.CreateInPlace(DiskNameOf(name));
  }
  FileHandle CreateNewInPlace(const std::string& name) override {
    return inner_.CreateNewInPlace(DiskNameOf(name));
  }
  // Every character of the scratch name came from the program's name: it converts back
  // exactly, and the program opens and deletes it by that name like any other.
  FileHandle CreateScratch(const std::string& near, std::string& scratch_name) override {
    std::string on_disk;
    const FileHandle file = inner_.CreateScratch(DiskNameOf(near), on_disk);
    scratch_name = ProgramNameOf(on_disk);
    return file;
  }
  std::size_t Read(FileHandle file, std::uint8_t* buffer, std::size_t n) override {
    return inner_.Read(file, buffer, n);
  }
  std::size_t Write(FileHandle file, const std::uint8_t* buffer, std::size_t n) override {
    return inner_.Write(file, buffer, n);
  }
  void Close(FileHandle file) override { inner_.Close(file); }
  void Discard(FileHandle file) noexcept override { inner_.Discard(file); }
  void Delete(const std::string& name) override { inner_.Delete(DiskNameOf(name)); }
  void DeleteScratch(const std::string& scratch_name) override {
    inner_.DeleteScratch(DiskNameOf(scratch_name));
  }
  std::vector<DirectoryEntry> ListCurrentDirectory() override {
    std::vector<DirectoryEntry> entries = inner_.ListCurrentDirectory();
    for (DirectoryEntry& entry : entries) entry.name = ProgramNameOf(entry.name);
    return entries;
  }
  std::string CurrentDirectory() override { return ProgramNameOf(inner_.CurrentDirectory()); }
  std::uint64_t FreeBytes() override { return inner_.FreeBytes(); }
  std::string Resolve(const std::string& name, const std::string& also) override {
    return ProgramNameOf(inner_.Resolve(DiskNameOf(name), also.empty() ? also : DiskNameOf(also)));
  }
  bool Exists(const std::string& name) override { return inner_.Exists(DiskNameOf(name)); }
  void SweepDirectory(const std::string& near) noexcept override {
    // The conversion allocates and may throw, and an exception leaving a noexcept method would
    // terminate the program.
    try {
      inner_.SweepDirectory(DiskNameOf(near));
    } catch (...) {
      // No memory for the name: the sweep waits for the next change in the directory.
    }
  }
  void BeginGroup(OldFiles old_files) override { inner_.BeginGroup(old_files); }
  void CommitGroup() override { inner_.CommitGroup(); }
  void AbandonGroup() noexcept override { inner_.AbandonGroup(); }
  void TidyLater(bool on) noexcept override { inner_.TidyLater(on); }

 private:
  FileService& inner_;
};

}  // namespace

std::string DiskNameOf(std::string_view program_name) {
  std::string name;
  for (char c : program_name) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      name += c;
    } else {
      name += GlyphOf(byte);
    }
  }
  return name;
}

std::string ProgramNameOf(std::string_view disk_name) {
  // One malformed sequence anywhere leaves the whole name unconverted, so a result is never half
  // converted.
  return Decode(disk_name, false).value_or(std::string(disk_name));
}

std::optional<std::string> ExactProgramNameOf(std::string_view disk_name) {
  return Decode(disk_name, true);
}

bool LocaleNamesAreUtf8() {
  static const bool utf8 = [] {
    // Reads the environment's character type setting without changing the program's own locale. If
    // that locale cannot be made, names stay unconverted.
    locale_t environment = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (environment == static_cast<locale_t>(0)) return false;
    const bool is_utf8 = std::strcmp(nl_langinfo_l(CODESET, environment), "UTF-8") == 0;
    freelocale(environment);
    return is_utf8;
  }();
  return utf8;
}

FileService& WithLocaleNames(FileService& inner) {
  if (!LocaleNamesAreUtf8()) return inner;
  // Built by the first call around that call's `inner`, which must outlive every use of the
  // wrapper.
  static LocaleNames wrapped(inner);
  return wrapped;
}

}  // namespace halfcell::platform

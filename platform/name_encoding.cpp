#include "platform/name_encoding.h"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cstring>

namespace halfcell::platform {
namespace {

// Code page 437 as code points. Cell bytes 0 and 32 are both a blank; 0x01-0x1F and 0x7F are
// the pictures the text screen shows for them, so no cell byte ever becomes a control.
constexpr std::array<char32_t, 256> kCodePage437 = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ',      U'!',      U'"',      U'#',      U'$',      U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',
    U'@',      U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',
    U'X',      U'Y',      U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',
    U'`',      U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'{',      U'|',      U'}',      U'~',      U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// The code point of the UTF-8 sequence at `at`, moving past it; nullopt for a byte that does
// not start a well-formed sequence (overlong forms and surrogates included).
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead < 0xC2 || lead > 0xF4 || at + length > text.size()) return std::nullopt;
  char32_t code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  at += length;
  return code;
}

std::optional<std::uint8_t> ByteOf(char32_t code) {
  if (code < 0x80) return static_cast<std::uint8_t>(code);
  for (int byte = 0x80; byte < 0x100; ++byte) {
    if (kCodePage437[byte] == code) return static_cast<std::uint8_t>(byte);
  }
  return std::nullopt;
}

// nullopt when the name is not UTF-8; `exact` also when a character has no byte.
std::optional<std::string> Decode(std::string_view disk_name, bool exact) {
  std::string name;
  for (std::size_t at = 0; at < disk_name.size();) {
    const std::optional<char32_t> code = NextCodePoint(disk_name, at);
    if (!code) return std::nullopt;
    const std::optional<std::uint8_t> byte = ByteOf(*code);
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

 private:
  FileService& inner_;
};

}  // namespace

char32_t CodePage437(std::uint8_t byte) { return kCodePage437[byte]; }

std::string Utf8Of(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

std::string DiskNameOf(std::string_view program_name) {
  std::string name;
  for (char c : program_name) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      name += c;
    } else {
      name += Utf8Of(kCodePage437[byte]);
    }
  }
  return name;
}

std::string ProgramNameOf(std::string_view disk_name) {
  return Decode(disk_name, false).value_or(std::string(disk_name));
}

std::optional<std::string> ExactProgramNameOf(std::string_view disk_name) {
  return Decode(disk_name, true);
}

bool LocaleNamesAreUtf8() {
  static const bool utf8 = [] {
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
  static LocaleNames wrapped(inner);
  return wrapped;
}

}  // namespace halfcell::platform

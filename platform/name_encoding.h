// Names between the program and the disk. The program's 8-bit characters are code page 437,
// as its screen shows them and its keyboard types them; names on disk are in the locale's
// encoding. In a UTF-8 locale a name crosses at the file service's edge: a byte above 127
// becomes the UTF-8 of its code page 437 character on the way out, and a UTF-8 name coming in
// becomes code page 437 bytes, with a stand-in for a character the code page lacks. A name on
// disk that is not UTF-8 at all stays the bytes it is. In any other locale nothing changes.
// The conversions are pure; WithLocaleNames applies them around a file service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace halfcell::platform {

// What stands in a listed name for a character code page 437 does not have.
inline constexpr char kNameStandIn = '?';

// A program name as it is on disk in a UTF-8 locale.
std::string DiskNameOf(std::string_view program_name);
// A UTF-8 name from disk as the program shows it (stand-ins included); one that is not UTF-8
// is given back as it is.
std::string ProgramNameOf(std::string_view disk_name);
// The same, but only when every character has its byte: a name typed on a command line must
// reach the very file it names.
std::optional<std::string> ExactProgramNameOf(std::string_view disk_name);

// True when the locale's character set is UTF-8 (read once).
bool LocaleNamesAreUtf8();

// `inner` with every name converted at its edge in a UTF-8 locale, `inner` itself otherwise.
FileService& WithLocaleNames(FileService& inner);

}  // namespace halfcell::platform

// The listing of the current directory for the conversion of an existing survey file: the
// path line, the matching names four entries to a row and the free-space row. A listing with
// no match raises 53 once the path line is on the screen.
#include "shell/list_files.h"

#include <string>
#include <string_view>
#include <vector>

#include "ground/ascii.h"
#include "ground/errors.h"
#include "ground/failure.h"
#include "platform/files.h"
#include "shell/console_operations.h"

namespace halfcell {
namespace {

constexpr std::size_t kEntryWidth = 18;
constexpr std::size_t kNameWidth = 8;
constexpr std::size_t kExtensionWidth = 4;
constexpr std::size_t kWidestRowOfEntries = 4 * kEntryWidth;
constexpr int kLastColumn = platform::kScreenColumns;

// "*" for any run of characters, "?" for any one, letters of either case alike.
bool Matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || platform::AsciiUpper(pattern[p]) ==
                                                               platform::AsciiUpper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct ListedEntry {
  std::string text;
  // Wider than a row of four entries: it stands on a row (or rows) of its own.
  bool own_row = false;
};

// The name part padded to 8, the extension with its point padded to 4, the marker of 6. A name
// that does not fit that layout is shown whole, so that what is listed can be typed, and takes
// as many 18-column places as it needs.
ListedEntry EntryOf(const platform::DirectoryEntry& entry) {
  const std::string name = platform::AsciiUpper(entry.name);
  const std::string marker = entry.directory ? "<DIR> " : "      ";
  const std::size_t point = name.rfind('.');
  const std::string stem = point == std::string::npos ? name : name.substr(0, point);
  const std::string extension = point == std::string::npos ? "" : name.substr(point);
  if (stem.size() <= kNameWidth && extension.size() <= kExtensionWidth) {
    return {stem + std::string(kNameWidth - stem.size(), ' ') + extension +
            std::string(kExtensionWidth - extension.size(), ' ') + marker};
  }
  std::string text = name;
  if (text.size() < kNameWidth + kExtensionWidth) text.resize(kNameWidth + kExtensionWidth, ' ');
  // The marker must not run into a long name.
  if (entry.directory && text.back() != ' ') text += ' ';
  text += marker;
  const std::size_t width = (text.size() + kEntryWidth - 1) / kEntryWidth * kEntryWidth;
  if (width > kWidestRowOfEntries) {
    // Padding would only spill blanks onto the next row.
    text.erase(text.find_last_not_of(' ') + 1);
    return {text, true};
  }
  text.resize(width, ' ');
  return {text};
}

}  // namespace

void ListFiles(std::string_view pattern) {
  platform::FileService& files = platform::Files();
  WriteText(Perform(&platform::FileService::CurrentDirectory, files), Ending::kLineEnd);

  std::vector<ListedEntry> entries;
  for (const platform::DirectoryEntry& entry :
       Perform(&platform::FileService::ListCurrentDirectory, files)) {
    if (entry.name.empty() || entry.name[0] == '.') continue;
    if (Matches(pattern, entry.name)) entries.push_back(EntryOf(entry));
  }
  if (entries.empty()) Raise(err::kFileNotFound);

  for (std::size_t i = 0; i < entries.size(); ++i) {
    WriteText(entries[i].text, Ending::kNone);
    // The entry after the last one is taken to be of the usual width, so that a full row of
    // four is closed here and the line end below leaves an empty row.
    const bool last = i + 1 == entries.size();
    const std::size_t next = last ? kEntryWidth : entries[i + 1].text.size();
    const int next_end = TheScreen().CursorColumn() + static_cast<int>(next) - 1;
    // A last entry on a row of its own is ended by the line end below alone: there is no row
    // of four to close.
    if ((entries[i].own_row && !last) || (!entries[i].own_row && next_end >= kLastColumn)) {
      ScreenLineEnd();
    }
  }
  ScreenLineEnd();

  const std::uint64_t free_bytes = Perform(&platform::FileService::FreeBytes, files);
  std::string row = " ";
  row += std::to_string(free_bytes);
  row += " Bytes free";
  WriteText(row, Ending::kLineEnd);
}

}  // namespace halfcell

// The listing of the current directory's files that match a pattern, as option 2 shows it.
#pragma once

#include <string_view>

namespace halfcell {

// The path line, the matching names four entries to a row, and the free-space row. Raises 53
// after the path line when nothing matches.
void ListFiles(std::string_view pattern);

}  // namespace halfcell

#include "tools/report/draw/svg_surface_id.h"

namespace halfcell::report {

void WithOwnSurfaceId(std::string& svg) {
  const std::string group = "<g id=\"surface";
  const std::size_t at = svg.find(group);
  if (at == std::string::npos) return;
  const std::size_t digits = at + group.size();
  std::size_t end = digits;
  while (end < svg.size() && svg[end] >= '0' && svg[end] <= '9') ++end;
  if (end > digits) svg.replace(digits, end - digits, "1");
}

}  // namespace halfcell::report

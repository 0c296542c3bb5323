/*
 * Draws through Cairo into a string, then rewrites the number in the first surface group's id, so
 * the text does not depend on earlier drawings.
 */
#include "tools/report/draw/svg_surface_id.h"

#include <cairo-svg.h>

namespace halfcell::report {

void WithOwnSurfaceId(std::string& svg) {
  const std::string group = "<g id=\"surface";
  const std::size_t at = svg.find(group);
  if (at == std::string::npos) return;
  const std::size_t digits = at + group.size();
  // Spans only the digits, so "surface12" becomes "surface1" and the closing quote stays; without
  // a digit the text is left as it is.
  std::size_t end = digits;
  while (end < svg.size() && svg[end] >= '0' && svg[end] <= '9') ++end;
  if (end > digits) svg.replace(digits, end - digits, "1");
}

cairo_status_t DrawSvg(double width, double height, const std::function<void(cairo_t*)>& draw,
                       std::string& svg) {
  cairo_surface_t* surface = cairo_svg_surface_create_for_stream(
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &svg, width, height);
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  // Read before the context is destroyed, because a drawing error is kept there.
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  // Finishing writes out what Cairo still holds, so the surface's status and the text are complete
  // only after it.
  cairo_surface_finish(surface);
  const cairo_status_t status =
      drawn == CAIRO_STATUS_SUCCESS ? cairo_surface_status(surface) : drawn;
  cairo_surface_destroy(surface);
  if (status == CAIRO_STATUS_SUCCESS) WithOwnSurfaceId(svg);
  return status;
}

}  // namespace halfcell::report

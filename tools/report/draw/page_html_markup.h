// The pieces of markup that the HTML report's files share: numbers as the page writes them,
// attributes and elements with their text escaped, and cairo's output gathered in a string.
#pragma once

#include <cairo.h>

#include <string>
#include <string_view>

namespace halfcell::report::html {

// A reading as the grid file holds it: a single, in its shortest exact decimal form.
std::string ReadingText(double value);
// A coordinate in the map's own units, short.
std::string Coordinate(double value);
// ` name="value"`, the value escaped.
std::string Attribute(std::string_view name, const std::string& value);
// `<tag attributes>text</tag>`, the text escaped.
std::string Element(std::string_view tag, const std::string& text,
                    const std::string& attributes = "");
// A cairo write function appending to the std::string that `closure` points at.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length);

}  // namespace halfcell::report::html

/*
 * Builds markup as plain strings, with std::to_chars keeping numbers independent of the locale;
 * only values and element text are escaped, so tags, names and ready-made attributes must already
 * be valid markup.
 */
#include "tools/report/draw/page_html_markup.h"

#include <charconv>

#include "tools/report/draw/html_text.h"

namespace halfcell::report::html {

std::string ReadingText(double value) {
  char text[32];
  // Narrowed first, so 0.1f held in a double gives 0.1, not 0.10000000149011612.
  const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(value));
  return std::string(text, end.ptr);
}

std::string Coordinate(double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
  // Three fixed decimals guarantee a point where the zeros stop: 100.000 becomes "100.", then
  // "100".
  std::string s(text, end.ptr);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // Tiny negatives such as -0.0004 round to -0.000 and strip to "-0".
  if (s == "-0") s = "0";
  return s;
}

// Piece by piece: gcc's -Wrestrict misreads the inlined " " + std::string&&.
std::string Attribute(std::string_view name, const std::string& value) {
  std::string out = " ";
  out += name;
  out += "=\"";
  out += HtmlEscaped(value);
  out += '"';
  return out;
}

std::string Element(std::string_view tag, const std::string& text, const std::string& attributes) {
  std::string out = "<";
  out += tag;
  // Needs its own leading space, which Attribute supplies.
  out += attributes;
  out += '>';
  out += HtmlEscaped(text);
  out += "</";
  out += tag;
  out += '>';
  return out;
}

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  // PNG data arrives in chunks and may hold zero bytes, hence the explicit length.
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace halfcell::report::html

// Text made safe for where it lands in an HTML page, and the encodings a self-contained page
// needs: base64 for data: URLs and the readings array, and the SHA-256 digests by which the
// page's Content-Security-Policy admits its own inline style and script and nothing else.
// Pure, so that every character class is checked without a browser.
#pragma once

#include <string>
#include <string_view>

namespace halfcell::report {

// For element text and quoted attribute values alike: & < > " ' become references, so no
// text can close an element, an attribute or a script.
std::string HtmlEscaped(std::string_view text);

std::string Base64(std::string_view bytes);

// The body of a data: URL in a double-quoted attribute, percent-encoded where a byte would
// otherwise be read as markup, a reference, a fragment or an escape, or be dropped by the URL
// parser (tabs and line ends): a text such as SVG stays nearly its own size, where base64 is a
// third larger.
std::string DataUrlText(std::string_view bytes);

// The 32-byte digest.
std::string Sha256(std::string_view bytes);

// "'sha256-...'" for a Content-Security-Policy source list.
std::string CspHash(std::string_view inline_text);

}  // namespace halfcell::report

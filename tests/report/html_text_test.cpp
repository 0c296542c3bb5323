#include "tools/report/draw/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace halfcell::report {
namespace {

TEST(HtmlText, EscapesEveryCharacterThatCouldEndTextAnAttributeOrAScript) {
  EXPECT_EQ(HtmlEscaped("</script><img src=x onerror='a()'> & \"b\""),
            "&lt;/script&gt;&lt;img src=x onerror=&#39;a()&#39;&gt; &amp; &quot;b&quot;");
  EXPECT_EQ(HtmlEscaped("Bridge 12, 0.5 m \u00b0C"), "Bridge 12, 0.5 m \u00b0C");
  EXPECT_EQ(HtmlEscaped("&amp;"), "&amp;amp;");  // a reference in a name is shown as typed
}

TEST(HtmlText, Base64OfEveryTailLength) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\x00\xfe", 3), "/wD+"},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64(c.in), c.out) << c.in;
}

// Every byte survives the attribute and the URL parser: decoding the escapes gives the bytes
// back, and nothing is left that would end the attribute, start a reference or a fragment, or
// be dropped (tabs, line ends, a space at an end stays: the SVG it carries ends in a tag).
TEST(HtmlText, DataUrlTextKeepsEveryByteAndNothingThatMarkupOrTheUrlParserTakes) {
  std::string every;
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  const std::string svg = "<svg a=\"1\" b='2'>&amp; #x 100%\n\t\r</svg>";
  for (const std::string& in : {every, svg}) {
    const std::string out = DataUrlText(in);
    std::string back;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto u = static_cast<unsigned char>(out[i]);
      EXPECT_TRUE(u >= 0x20 && u < 0x7f) << i;
      EXPECT_EQ(std::string("\"&#'").find(out[i]), std::string::npos) << out;
      if (out[i] == '%') {
        back += static_cast<char>(std::stoi(out.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        back += out[i];
      }
    }
    EXPECT_EQ(back, in);
  }
  EXPECT_EQ(DataUrlText("<svg a=\"1\">\n"), "<svg a=%221%22>%0A");
}

// The published vectors, and lengths at and past a block whose padding takes another block.
TEST(HtmlText, Sha256MatchesThePublishedVectors) {
  const struct {
    std::string in, base64;
  } cases[] = {
      {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
      {"abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE="},
      {std::string(64, 'a'), "/+BU/nrgy23GXDr5th1SCfQ5hR20PQulmXM33xVGaOs="},
      {std::string(1000, 'a'), "Qe3s5C1j6Nm/UVqbppMuHCDLyfWl0TRkWttdsblzfqM="},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64(Sha256(c.in)), c.base64) << c.in.size();
  EXPECT_EQ(CspHash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

}  // namespace
}  // namespace halfcell::report

// The files a report's pages go into.
#pragma once

namespace halfcell::report {

enum class PageFormat { kPdf, kSvg, kPng, kHtml };

// A PDF or an HTML report is one file for every survey given; SVG and PNG are a file each.
constexpr bool OneFileForAll(PageFormat f) {
  return f == PageFormat::kPdf || f == PageFormat::kHtml;
}

}  // namespace halfcell::report

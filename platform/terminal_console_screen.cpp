// The screen model and the glyph table. The model is pure: the console operations write into
// it and the terminal renderer only reads it.
#include <algorithm>
#include <array>

#include "platform/name_encoding.h"
#include "platform/terminal_console.h"

namespace halfcell::platform {
namespace {

// Look-alikes of the code page 437 glyphs in printable ASCII, 16 bytes to a line: the pictures
// of 0x01-0x1F and 0x7F, then accented letters, box drawing and the Greek and mathematical
// signs of 0x80-0xFF. Bytes 0x20-0x7E stand for themselves.
constexpr char kAsciiStandIns[] =
    " oo****.#o#mf!!*"  // 0x00-0x0F
    "><|!PS_|^v><L-^v"  // 0x10-0x1F
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"  // 0x80-0x8F
    "EaAooouuyOUcLYPf"  // 0x90-0x9F
    "aiounNao?--?"
    "?!<>"               // 0xA0-0xAF
    "###|++++++|+++++"   // 0xB0-0xBF
    "++++-++++++++=++"   // 0xC0-0xCF
    "+++++++++++#####"   // 0xD0-0xDF
    "aBGpSsutFOOd8fen"   // 0xE0-0xEF
    "=+><||/~o..vn2# ";  // 0xF0-0xFF
static_assert(sizeof kAsciiStandIns == 256 + 1);

std::array<std::string, 256> BuildGlyphs() {
  std::array<std::string, 256> glyphs;
  for (int byte = 0; byte < 256; ++byte)
    glyphs[byte] = Utf8Of(CodePage437(static_cast<std::uint8_t>(byte)));
  return glyphs;
}

}  // namespace

const std::string& GlyphOf(std::uint8_t byte) {
  static const std::array<std::string, 256> glyphs = BuildGlyphs();
  return glyphs[byte];
}

char AsciiStandInOf(std::uint8_t byte) { return kAsciiStandIns[byte]; }

Screen::Screen() = default;

void Screen::ClearWindow() {
  for (int row = 0; row < kTextWindowRows; ++row) cells_[row].fill(Cell{});
  row_ = 1;
  column_ = 1;
  ++version_;
}

void Screen::SetCursor(int row, int column) {
  row_ = row;
  column_ = column;
  ++version_;
}

void Screen::Put(std::uint8_t character) {
  if (column_ > kScreenColumns) LineEnd();
  cells_[row_ - 1][column_ - 1] = Cell{character, kNormalAttribute};
  ++column_;
  ++version_;
}

void Screen::LineEnd() {
  // Row 25 lies outside the text window; the program never writes there, but a line end made
  // there scrolls the window like one on row 24 rather than leaving the screen.
  if (row_ >= kTextWindowRows) {
    ScrollWindow();
    row_ = kTextWindowRows;
  } else {
    ++row_;
  }
  column_ = 1;
  ++version_;
}

void Screen::ScrollWindow() {
  std::move(cells_.begin() + 1, cells_.begin() + kTextWindowRows, cells_.begin());
  cells_[kTextWindowRows - 1].fill(Cell{});
}

std::string Screen::RowText(int row) const {
  std::string text;
  text.reserve(kScreenColumns);
  for (const Cell& cell : cells_[row - 1]) text += static_cast<char>(cell.character);
  return text;
}

std::string Screen::Dump() const {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) {
    if (row > 1) text += '\n';
    text += RowText(row);
  }
  return text;
}

}  // namespace halfcell::platform

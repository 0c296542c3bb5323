// What every fuzz target shares: a property check that stops the run with a readable line
// (libFuzzer then saves the input that broke it), and a reader of the fuzz bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace halfcell::fuzz {

[[noreturn]] inline void PropertyBroken(const char* property, const char* file, int line,
                                        const std::string& detail) {
  std::fprintf(stderr, "\n%s:%d: property broken: %s\n", file, line, property);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
  std::abort();
}

// Printable form of bytes for the report line.
inline std::string Shown(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

// Takes bytes from the front of the fuzz input; past its end every read gives 0.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return position_ >= size_; }
  std::size_t Left() const { return Empty() ? 0 : size_ - position_; }
  std::uint8_t Take() { return Empty() ? 0 : data_[position_++]; }
  std::string TakeText(std::size_t length) {
    std::string text;
    while (length-- > 0 && !Empty()) text += static_cast<char>(Take());
    return text;
  }
  std::string Rest() { return TakeText(Left()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace halfcell::fuzz

#define FUZZ_REQUIRE(condition, detail)                                                           \
  do {                                                                                            \
    if (!(condition)) ::halfcell::fuzz::PropertyBroken(#condition, __FILE__, __LINE__, (detail)); \
  } while (0)

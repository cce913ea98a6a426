// Lowercase hexadecimal text of bytes, as MACs and chain ids are written.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace loglib::detail {

[[nodiscard]] inline std::string toHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

}  // namespace loglib::detail

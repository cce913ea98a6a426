// An IPv4 or IPv6 address, for the entry operations that log peers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace loglib {

class IpAddress {
 public:
  // Parses dotted IPv4 or textual IPv6; nullopt when `text` is neither.
  [[nodiscard]] static std::optional<IpAddress> parse(std::string_view text);
  static IpAddress v4(std::array<std::uint8_t, 4> bytes);
  static IpAddress v6(std::array<std::uint8_t, 16> bytes);
  // The conventional text: 192.0.2.1, 2001:db8::1.
  [[nodiscard]] std::string toString() const;
  [[nodiscard]] bool isV4() const { return v4_; }

 private:
  std::array<std::uint8_t, 16> bytes_{};
  bool v4_ = true;
};

}  // namespace loglib

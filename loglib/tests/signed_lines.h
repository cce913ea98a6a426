// Checking signed log lines with a second HMAC implementation (OpenSSL),
// independent of the one the library uses.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace loglib::testing {

using Mac = std::array<std::uint8_t, 32>;

inline std::string hex(const Mac& m) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : m) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// HMAC-SHA-256 over `body` followed by the 32 raw bytes of `prev`.
inline Mac opensslMac(const std::vector<std::uint8_t>& key, std::string_view body, const Mac& prev) {
  std::string data(body);
  data.append(reinterpret_cast<const char*>(prev.data()), prev.size());
  Mac out{};
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out.data(), &len);
  return out;
}

// A signed line's text up to the comma before "mac", and the "mac" value.
struct SignedLine {
  std::string body;
  std::string mac;
};
inline SignedLine splitSigned(std::string_view line) {
  const std::size_t at = line.rfind(R"(,"mac":")");
  if (at == std::string_view::npos || !line.ends_with("\"}")) return {};
  return {std::string(line.substr(0, at)), std::string(line.substr(at + 8, line.size() - at - 10))};
}

// For each line of one segment (its chain-start line first): whether its
// "mac" equals the MAC recomputed from the line and the MAC recomputed for
// the line before it. A changed line therefore breaks itself and every
// line after it.
inline std::vector<bool> recomputeSegment(const std::vector<std::string>& lines, const std::vector<std::uint8_t>& key) {
  std::vector<bool> ok;
  Mac prev{};
  for (const std::string& line : lines) {
    const SignedLine s = splitSigned(line);
    prev = opensslMac(key, s.body, prev);
    ok.push_back(!s.mac.empty() && hex(prev) == s.mac);
  }
  return ok;
}

}  // namespace loglib::testing

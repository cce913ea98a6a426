// Detached Ed25519 signatures over a file's SHA-512 digest (pure Ed25519,
// RFC 8032: the 64-byte digest is the message).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "loglib/error.h"

namespace utilz {

inline constexpr std::string_view kInvalidSignature = "invalid signature";

class Ed25519Verifier {
 public:
  virtual ~Ed25519Verifier() = default;
  // Checks the raw 64-byte signature in `sigPath` over SHA-512(`path`).
  // Errors: the digest's error, the signature file's read error (naming
  // its path), or "invalid signature" for anything that does not verify.
  [[nodiscard]] virtual loglib::Status VerifyFile(const std::string& path, const std::string& sigPath) const = 0;
};

// A verifier for the standard Base64 (padded) public key `publicKey`. The
// error is the decoder's; the key's length is checked by VerifyFile, which
// refuses any key that is not 32 bytes.
[[nodiscard]] loglib::Result<std::unique_ptr<Ed25519Verifier>> NewEd25519Verifier(std::string_view publicKey);

// Standard Base64 with padding.
[[nodiscard]] loglib::Result<std::vector<std::uint8_t>> decodeBase64(std::string_view text);
[[nodiscard]] std::string encodeBase64(const std::uint8_t* data, std::size_t size);

// Reads a whole (small) file.
[[nodiscard]] loglib::Result<std::string> readWholeFile(const std::string& path);

}  // namespace utilz

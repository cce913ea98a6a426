// The installer's check of its own executable against its ".sig" file.
#pragma once

#include <string>
#include <string_view>

#include "installer/steps/host.h"
#include "loglib/error.h"

namespace zarn {

// The maker's Ed25519 public key, standard Base64; set by the build.
extern const std::string_view builtInPublicKey;

// The running executable's path with links resolved (/proc/self/exe).
[[nodiscard]] loglib::Result<std::string> executablePath();

// A step: returns only when the executable verifies against its signature
// file; otherwise shows the error block and ends the run through fail().
void validateSignature(const Host& host);

}  // namespace zarn

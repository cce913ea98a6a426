// The SHA-512 digest of a file, streamed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "loglib/error.h"

namespace utilz {

using Digest512 = std::array<std::uint8_t, 64>;

// Reads the file to its end through SHA-512 in fixed-size chunks (never
// whole). An open failure is "SHA-512 of <path> with error: <cause>", the
// cause kept; a read error is returned as it is.
[[nodiscard]] loglib::Result<Digest512> FileSHA512(const std::string& path);

}  // namespace utilz

// The banner and the EULA notice.
#pragma once

#include <string_view>

#include "installer/console/console.h"
#include "installer/frontend/install_type.h"

namespace zarn {

inline constexpr std::string_view installerVersion = "4.1.2";
inline constexpr std::string_view targetOS = "linux";
inline constexpr std::string_view targetArch = "amd64";

// The product name in ASCII art: five lines, at most 57 columns.
extern const std::string_view bannerArt;

// Prints the art, the version line, the install-type line and blank lines.
void printBanner(console::Console& console, installType type);

// Prints the EULA notice with `eulaUrl` as the agreement's web address.
void printEULA(console::Console& console, std::string_view eulaUrl);

}  // namespace zarn

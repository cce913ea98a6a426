// The kind of run the install driver performs.
#pragma once

#include <string_view>

namespace zarn {

enum class installType : int {
  newInstallation = 0,
  updateInstallation = 1,
  repairInstallation = 2,
  upgradeInstallation = 3,
  uninstallation = 4,
};

// The display name shown in the banner and written to the log; "unknown" for
// any value outside the enumerators.
[[nodiscard]] std::string_view String(installType type) noexcept;

}  // namespace zarn

/*
 * Turns an installType into its display name. The switch has no default case, so only a value cast
 * from an int outside the five enumerators reaches the final return.
 */
#include "installer/frontend/install_type.h"

namespace zarn {

std::string_view String(installType type) noexcept {
  switch (type) {
    case installType::newInstallation: return "new installation";
    case installType::updateInstallation: return "update";
    case installType::repairInstallation: return "repair";
    case installType::upgradeInstallation: return "upgrade";
    case installType::uninstallation: return "uninstallation";
  }
  return "unknown";
}

}  // namespace zarn

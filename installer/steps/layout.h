// The names, paths and modes of the installation, fixed at build time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

namespace zarn {

inline constexpr std::string_view baseFolder = "/opt/Kelmora/ZARN";
// Both folder roles share baseFolder, so ensuring or removing them acts on that one folder.
inline constexpr std::string_view binFolder = baseFolder;
inline constexpr std::string_view dataFolder = baseFolder;
inline constexpr std::string_view daemonFileName = "zarn";
inline constexpr std::string_view eulaFileName = "zarn-eula.pdf";
// Spelled out in full instead of being built from baseFolder and daemonFileName, so changing a
// folder or file name means changing this path as well.
inline constexpr std::string_view daemonPath = "/opt/Kelmora/ZARN/zarn";
inline constexpr std::string_view eulaPath = "/opt/Kelmora/ZARN/zarn-eula.pdf";
// Lies outside baseFolder, so removing the install folder leaves the uninstaller to its own
// removal step.
inline constexpr std::string_view uninstallerPath = "/usr/local/bin/zarn-setup";
inline constexpr std::string_view uninstallerSigPath = "/usr/local/bin/zarn-setup.sig";
inline constexpr std::string_view sigSuffix = ".sig";
inline constexpr std::string_view serviceName = "kelmora-zarn";
inline constexpr std::string_view payloadSubtree = "data/linux_amd64";
inline constexpr std::string_view setupName = "zarn-setup";
inline constexpr std::string_view webInterfaceAddress = "http://127.0.0.1:44399";

// Example: with umask 022, 0755 stays 0755 and 0666 becomes 0644.
inline constexpr mode_t folderMode = 0755;      // less the umask
inline constexpr mode_t newFileMode = 0666;     // less the umask
// Applied with chmod, which the umask does not reduce.
inline constexpr mode_t executableMode = 0755;  // exact

// Time limits of the service commands.
struct ServiceTimings {
  std::chrono::nanoseconds commandTimeout = std::chrono::seconds(30);      // serviceCommandTimeout
  std::chrono::nanoseconds startTimeout = std::chrono::seconds(30);        // serviceStartTimeout
  std::chrono::nanoseconds pollInterval = std::chrono::milliseconds(500);  // servicePollInterval
};

}  // namespace zarn

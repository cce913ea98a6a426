// The product folder: created before the files are copied, removed at
// uninstallation.
#pragma once

#include <string>

#include "installer/steps/host.h"

namespace zarn {

// Makes sure `dir` exists as a folder (with missing parents, folderMode).
[[nodiscard]] loglib::Status ensureFolderExists(const Host& host, const std::string& dir);

// Steps: return on success, end the run through fail() otherwise.
void ensureAppFolders(const Host& host);
void removeInstallationFiles(const Host& host);

}  // namespace zarn

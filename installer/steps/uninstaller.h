// The installer copy in /usr/local/bin that serves as the uninstaller.
#pragma once

#include "installer/steps/host.h"

namespace zarn {

// Step: copies the running installer and its ".sig" file to
// uninstallerPath and uninstallerSigPath. When the running installer is that
// copy already, both files are left as they are (copying a file onto itself
// would destroy it).
void installUninstaller(const Host& host);

// Step: removes the copy when present; a failure is shown but not fatal.
void removeUninstallerIfExists(const Host& host);

// Deletes the copy and its signature file; a missing file counts as deleted.
[[nodiscard]] loglib::Status sysRemoveUninstaller(const Host& host);

}  // namespace zarn

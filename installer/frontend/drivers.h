// The install and uninstall drivers: the actions of the two commands.
#pragma once

#include <string_view>

#include "installer/frontend/install_type.h"
#include "installer/steps/host.h"
#include "loglib/error.h"

namespace zarn {

// Creates the installer log: <name>-YYYYMMDD-HHMMSS.jsonl in TMPDIR (or
// /tmp), trace severity, rolling file, local time.
[[nodiscard]] loglib::Status initLogger(std::string_view name);

// New installation unless the daemon is present: then update, or repair
// with --repair.
[[nodiscard]] installType getInstallType(const Host& host);

// Perform an installation of the kind the host calls for. Ends the process
// with status 1 when a step fails; returns when the run completed or the
// operator declined.
void DoInstall();

// Remove the product from the host, after confirmation or with --silent.
// Same exit rules as DoInstall.
void DoUninstall();

}  // namespace zarn

// The install and uninstall drivers: the actions of the two commands.
#pragma once

namespace zarn {

// Perform an installation of the kind the host calls for. Ends the process
// with status 1 when a step fails; returns when the run completed or the
// operator declined.
void DoInstall();

// Remove the product from the host, after confirmation or with --silent.
// Same exit rules as DoInstall.
void DoUninstall();

}  // namespace zarn

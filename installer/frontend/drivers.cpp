#include "installer/frontend/drivers.h"

#include <cstdio>
#include <cstdlib>

#include "installer/console/console.h"
#include "installer/console/status.h"
#include "installer/frontend/banner.h"

namespace zarn {

namespace {
// The host steps are not part of this build yet: say so and fail rather
// than report an installation that did not happen.
[[noreturn]] void notAvailable(installType type) {
  console::Console out(stdout, console::colorEnabled(console::processEnvironment()));
  printBanner(out, type);
  console::StatusPrinter status(out);
  status.error();
  status.reason("This build of zarn-setup cannot change the host yet.");
  std::exit(1);
}
}  // namespace

void DoInstall() { notAvailable(installType::newInstallation); }
void DoUninstall() { notAvailable(installType::uninstallation); }

}  // namespace zarn

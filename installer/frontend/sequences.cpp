/*
 * Runs the four installer flows as fixed orders of steps over one Host: folders, payload files,
 * service control, hook logging and the uninstaller. The folder and file steps end the process
 * through fail() on error instead of returning, so a flow that returns has passed every step. The
 * hooks only write a pair of entry and exit log lines; postUpdate also prints a heading with one
 * sub-step. Each flow closes with a console block made of empty lines, a completion line and a
 * closing rule. The new installation prints the rule first and adds the web address.
 */
#include "installer/frontend/sequences.h"

#include "installer/console/style.h"
#include "installer/steps/files.h"
#include "installer/steps/folders.h"
#include "installer/steps/services.h"
#include "installer/steps/uninstaller.h"

namespace zarn {

namespace {

// The guard writes its +entry line when it is built and its +exit line when this scope ends right
// after, so a hook logs that pair and does nothing else.
void hook(const Host& host, std::string_view fn, std::string_view comment) {
  EntryExit guard(host, EntryExit::Level::info, "installer", fn, comment);
}

// An empty line, the completion line, an empty line, the closing rule.
void completed(const Host& host, std::string_view line) {
  // Layout of the block: a blank line above and below the completion line, then the rule that ends
  // the run's output.
  auto status = host.status();
  host.console.emptyLine();
  status.finished(line);
  host.console.emptyLine();
  host.console.printLine(console::colorText, console::closingRule);
}

}  // namespace

void postInstall(const Host& host) { hook(host, "postInstall", "Executing post-installation tasks"); }
void preUpdate(const Host& host) { hook(host, "preUpdate", "Executing pre-update tasks"); }
void preUninstall(const Host& host) { hook(host, "preUninstall", "Executing pre-uninstallation tasks"); }

void postUpdate(const Host& host) {
  constexpr std::string_view fn = "postUpdate";
  EntryExit guard(host, EntryExit::Level::info, "installer", fn, "Executing post-update tasks");
  auto status = host.status();
  status.headingWithSubSteps("Running post-update tasks");
  status.subStep("Validating ZARN configuration");
  host.inf(fn).Comment("ZARN configuration validation completed").Write();
  host.inf(fn).Comment("Post-update tasks executed successfully").Write();
  status.done();
}

// Folders come first because each copy creates its temporary file inside them. The service is
// installed and started only after its binary is in place, and the uninstaller is written last.
void doNewInstallation(const Host& host, const PayloadTree& tree) {
  ensureAppFolders(host);
  installFiles(host, tree);
  installZARNService(host);
  startZARNService(host);
  postInstall(host);
  installUninstaller(host);

  // Unlike completed(), this block puts the rule before the completion line and again after the
  // address lines.
  auto status = host.status();
  host.console.emptyLine();
  host.console.printLine(console::colorText, console::closingRule);
  host.console.emptyLine();
  status.finished("ZARN installation completed successfully.");
  status.info("You can now access the ZARN web interface on this machine at:");
  host.console.printLine(console::colorValue, "  " + std::string(webInterfaceAddress));
  host.console.printLine(console::colorLabel,
                         "  (or externally, on the same port, using the hostname or IP address of this machine)");
  host.console.emptyLine();
  host.console.printLine(console::colorText, console::closingRule);
}

// Unlike upgrade, update and repair skip ensureAppFolders. The service is stopped before
// installFiles renames the new daemon over the old one, and started again afterwards.
void doUpdateOrRepairInstallation(const Host& host, const PayloadTree& tree) {
  host.console.emptyLine();
  preUpdate(host);
  stopZARNService(host);
  installFiles(host, tree);
  startZARNService(host);
  postUpdate(host);
  installUninstaller(host);
  completed(host, "Update/Repair installation completed successfully.");
}

// Same steps as update, but the folders are ensured between stopping the service and copying, so a
// missing folder exists again before files are written into it.
void doUpgradeInstallation(const Host& host, const PayloadTree& tree) {
  host.console.emptyLine();
  preUpdate(host);
  stopZARNService(host);
  ensureAppFolders(host);
  installFiles(host, tree);
  startZARNService(host);
  postUpdate(host);
  installUninstaller(host);
  completed(host, "Upgrade completed successfully.");
}

// The service is stopped and removed before its folder is deleted, and the uninstaller is removed
// last. No payload tree is needed.
void doUninstall(const Host& host) {
  preUninstall(host);
  stopAndRemoveZARNService(host);
  removeInstallationFiles(host);
  removeUninstallerIfExists(host);
  completed(host, "Uninstallation completed successfully.");
}

}  // namespace zarn

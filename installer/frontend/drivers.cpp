/*
 * Runs the install and uninstall commands. Each driver builds a stdout Console, opens the file
 * logger held in setupLog, and bundles the console, log and a process runner into a Host. It then
 * prints the banner, checks the signature, asks for confirmation unless silent, and hands the Host
 * to the step sequences. initLogger must succeed before anything dereferences setupLog, and
 * FlushOnReturn flushes the log when a driver returns. getInstallType picks the installation kind
 * from the daemon file and the repair flag.
 */
#include "installer/frontend/drivers.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "installer/console/console.h"
#include "installer/console/key_reader.h"
#include "installer/console/status.h"
#include "installer/console/yes_no.h"
#include "installer/frontend/banner.h"
#include "installer/frontend/install_type.h"
#include "installer/frontend/registry.h"
#include "installer/frontend/sequences.h"
#include "installer/steps/signature.h"
#include "utilz/files_dirs.h"

namespace zarn {

namespace {

// The installer's one logger, set by initLogger at the start of a driver.
std::shared_ptr<loglib::Logger> setupLog;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread starts
  // An unset or empty variable falls back, so TERM= behaves like an unset TERM.
  return v != nullptr && *v != '\0' ? v : fallback;
}

// Flushes the installer log when the driver returns.
struct FlushOnReturn {
  FlushOnReturn() = default;
  FlushOnReturn(const FlushOnReturn&) = delete;
  FlushOnReturn& operator=(const FlushOnReturn&) = delete;
  ~FlushOnReturn() {
    if (setupLog) setupLog->Flush();
  }
};

console::Console stdoutConsole() {
  // Colour is decided once per driver from the process environment.
  return console::Console(stdout, console::colorEnabled(console::processEnvironment()));
}

}  // namespace

loglib::Status initLogger(std::string_view name) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  // The stamp is year, month and day, a dash, then hours, minutes and seconds in local time, so
  // each run's log name differs to the second.
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  loglib::FileOptions files{.LogDir = envOr("TMPDIR", "/tmp"),
                            .MaxFilesToKeep = 10,
                            .MaxSizeInBytes = 10485760,
                            .MaxTotalBytes = 0,
                            .MaxAge = {},
                            .GzipOnRotation = false,
                            .UseLocalTime = true,
                            .DebugToStderr = false,
                            .RotateDaily = false,
                            .FileMode = 0,
                            .DirMode = 0};
  auto log = loglib::New(std::string(name) + "-" + stamp,
                         {loglib::OptSeverity(loglib::SeverityTrace), loglib::OptDestination(loglib::DstFile),
                          loglib::OptColorOutput(true), loglib::OptFileOptions(files)});
  // On failure setupLog is left unchanged, and both drivers stop before using it.
  if (!log) return std::unexpected(log.error());
  setupLog = *log;
  return {};
}

installType getInstallType(const Host& host) {
  EntryExit guard(host, EntryExit::Level::trace, "selector", "getInstallType");
  installType type = installType::newInstallation;
  // The daemon file's presence alone marks an existing installation. Repair is considered only
  // then, so --repair on a fresh host still gives a new installation.
  if (utilz::FileExists(std::string(daemonPath))) {
    host.log.Trc().Svc("selector").Fn("getInstallType").Tag("update_match").Write();
    type = installType::updateInstallation;
    if (configRegistry().getBool("repair")) {
      host.log.Trc().Svc("selector").Fn("getInstallType").Tag("repair_match").Write();
      type = installType::repairInstallation;
    }
  }
  return type;
}

void DoInstall() {
  console::Console out = stdoutConsole();
  if (auto s = initLogger(setupName); !s) {
    out.printLine(console::colorReason, {"Failed to initialize logger:", s.error().message()});
    std::exit(1);  // NOLINT(concurrency-mt-unsafe)
  }
  // Declared after the logger is set, so its destructor has a logger to flush. It runs on every
  // return, including the one after a declined EULA.
  FlushOnReturn flush;
  utilz::ProcessRunner runner;
  const Host host{.console = out, .log = *setupLog, .runner = runner};
  auto status = host.status();

  const installType type = getInstallType(host);
  setupLog->Inf().Svc("selector").Fn("DoInstall").Str("install_type", String(type)).Write();
  printBanner(out, type);
  validateSignature(host);

  // Only a new installation asks for the EULA; updates and repairs go straight on.
  if (type == installType::newInstallation) {
    if (configRegistry().getBool("silent")) {
      status.notice("Silent mode enabled, proceeding with installation without confirmation.");
    } else {
      printEULA(out, ZARN_EULA_URL);
      // The key is read from the terminal, not standard input. With TERM unset, readKey fails and
      // yesNo answers no.
      console::TerminalKeyReader keys(envOr("TERM", ""));
      if (!console::yesNo(out, keys, "▶ Do you accept the EULA?")) {
        status.error();
        status.reason("Installation aborted by user.");
        return;
      }
    }
    out.emptyLine();
  }
  out.printLine(console::colorText, console::openingRule);
  out.emptyLine();

  auto exe = executablePath();
  // Each step runs only if the previous one succeeded; otherwise it carries the earlier error
  // along, so sub holds the first error.
  auto tree = exe ? PayloadTree::open(*exe) : std::unexpected(exe.error());
  auto sub = tree ? tree->sub(payloadSubtree) : std::unexpected(tree.error());
  if (!sub) {
    setupLog->Err()
        .Svc("installer")
        .Fn("installFiles")
        .Error(sub.error())
        .Comment("Failed to create sub-VFS, setup cannot continue")
        .Write();
    out.printLine(console::colorError,
                  {"✗ ERROR: Failed to create sub-VFS, setup cannot continue:", sub.error().message()});
    fail(*setupLog);
  }
  switch (type) {
    case installType::newInstallation: doNewInstallation(host, *sub); break;
    // Update and repair share one sequence.
    case installType::updateInstallation:
    case installType::repairInstallation: doUpdateOrRepairInstallation(host, *sub); break;
    case installType::upgradeInstallation: doUpgradeInstallation(host, *sub); break;
    default:
      status.error();
      status.reason("Installation type unknown. Aborting.");
      break;
  }
}

void DoUninstall() {
  console::Console out = stdoutConsole();
  if (auto s = initLogger(setupName); !s) {
    out.printLine(console::colorReason, {"Failed to initialize logger:", s.error().message()});
    return;
  }
  FlushOnReturn flush;
  utilz::ProcessRunner runner;
  const Host host{.console = out, .log = *setupLog, .runner = runner};
  auto status = host.status();

  // The banner shows the uninstallation type; getInstallType is not consulted.
  printBanner(out, installType::uninstallation);
  validateSignature(host);
  out.printLine(console::colorText, console::openingRule);
  out.emptyLine();
  // Silent mode skips both the warning and the question.
  if (configRegistry().getBool("silent")) {
    status.notice("Silent mode enabled, proceeding with uninstallation without confirmation.");
  } else {
    status.warning("This will remove all application files and data.");
    status.reason("This action cannot be undone, and all data will be lost.");
    out.emptyLine();
    console::TerminalKeyReader keys(envOr("TERM", ""));
    if (!console::yesNo(out, keys, "▶ Are you sure you want to uninstall the application?")) {
      status.notice("Uninstallation aborted by user.");
      return;
    }
  }
  out.emptyLine();
  doUninstall(host);
}

}  // namespace zarn

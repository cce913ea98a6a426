/*
 * Controls the systemd service through systemctl and through the daemon's "svc" subcommands. The
 * sys* helpers each run commands through host.runner, log the result and return it without
 * printing. The step functions wrap them in a console status block and end the run through fail()
 * on error. Starting has two phases: "systemctl start", then polling is-active until it succeeds
 * or the start timeout passes. Stopping checks that the service exists and is active before it
 * prints any heading.
 */
#include "installer/steps/services.h"

#include <thread>

namespace zarn {

namespace {

// Every systemctl call goes through the host's runner, bounded by the command timeout, with the
// verb and service name as separate arguments.
utilz::CommandResult systemctl(const Host& host, std::string_view verb, std::string_view service) {
  return host.runner.run(host.timings.commandTimeout, "systemctl", {std::string(verb), std::string(service)});
}

// A check: true when the command exits with 0.
bool check(const Host& host, std::string_view fn, std::string_view verb, std::string_view service,
           std::string_view before, std::string_view failed, std::string_view ok) {
  // The guard covers the whole check, including the early false return.
  EntryExit guard(host, EntryExit::Level::trace, "installer", fn, {}, {{"serviceName", service}});
  host.dbg(fn).Str("serviceName", service).Comment(before).Write();
  const auto r = systemctl(host, verb, service);
  // An error reported by the runner makes the check false, and it is logged at error level with
  // the caller's text.
  if (r.error) {
    host.err(fn).Str("serviceName", service).Error(*r.error).Comment(failed).Write();
    return false;
  }
  host.dbg(fn).Str("serviceName", service).Comment(ok).Write();
  return true;
}

}  // namespace

bool sysServiceExists(const Host& host, std::string_view service) {
  return check(host, "sysServiceExists", "status", service, "Checking if service exists",
               "Error checking if service exists", "Service exists");
}

bool sysIsServiceActive(const Host& host, std::string_view service) {
  return check(host, "sysIsServiceActive", "is-active", service, "Checking if service is active",
               "Error checking if service is active", "Service is active");
}

loglib::Status sysWaitForService(const Host& host, std::string_view service, std::chrono::nanoseconds timeout) {
  constexpr std::string_view fn = "sysWaitForService";
  // The entry record is written at once, with the timeout. The exit record is prepared here and
  // written on both the success path and the timeout path.
  loglib::LogEntry entry = host.trc(fn);
  entry.Str("serviceName", service).Dur("timeout", timeout).Tag("+entry").Write();
  loglib::LogEntry exit = host.trc(fn);
  exit.Str("serviceName", service).Tag("+exit");
  const auto start = std::chrono::steady_clock::now();
  // The sleep comes before each poll, so even a service that is already active costs one
  // pollInterval. Polling stops once elapsed time exceeds the timeout, and the last poll may
  // finish after it.
  while (std::chrono::steady_clock::now() - start <= timeout) {
    std::this_thread::sleep_for(host.timings.pollInterval);
    const auto r = systemctl(host, "is-active", service);
    // The service counts as active only when there is no runner error and the exit code is 0.
    if (!r.error && r.exitCode == 0) {
      host.dbg(fn).Str("serviceName", service).Comment("Service is now active").Write();
      exit.Write();
      return {};
    }
  }
  host.err(fn).Str("serviceName", service).Comment("Timeout waiting for service to start").Write();
  exit.Write();
  // A timeout is returned as a failure status, not ended here, so the caller decides what happens.
  return loglib::fail("timeout waiting for service to start");
}

loglib::Status sysStartService(const Host& host, std::string_view service) {
  constexpr std::string_view fn = "sysStartService";
  EntryExit guard(host, EntryExit::Level::trace, "installer", fn, {}, {{"serviceName", service}});
  host.dbg(fn).Str("serviceName", service).Comment("Starting service").Write();
  const auto r = systemctl(host, "start", service);
  if (r.error) {
    host.err(fn).Str("serviceName", service).Error(*r.error).Comment("Error starting service").Write();
    // If the start command itself fails, its error is returned and no waiting happens.
    return std::unexpected(*r.error);
  }
  host.dbg(fn).Str("serviceName", service).Comment("Waiting for service to start").Write();
  // After start returns, is-active is polled for up to startTimeout, and that status becomes this
  // function's result.
  return sysWaitForService(host, service, host.timings.startTimeout);
}

loglib::Status sysStopService(const Host& host, std::string_view service) {
  constexpr std::string_view fn = "sysStopService";
  EntryExit guard(host, EntryExit::Level::trace, "installer", fn, {}, {{"serviceName", service}});
  host.dbg(fn).Str("serviceName", service).Comment("Stopping service").Write();
  const auto r = systemctl(host, "stop", service);
  if (r.error) {
    host.err(fn).Str("serviceName", service).Error(*r.error).Comment("Error stopping service").Write();
    return std::unexpected(*r.error);
  }
  host.dbg(fn).Str("serviceName", service).Comment("Service stopped successfully").Write();
  return {};
}

void installZARNService(const Host& host) {
  constexpr std::string_view fn = "installZARNService";
  EntryExit guard(host, EntryExit::Level::info, "installer", fn, "Installing ZARN system service");
  auto status = host.status();
  status.heading("Installing ZARN system service");
  // If the service already exists, the step is marked skipped and the daemon is not run.
  if (sysServiceExists(host, serviceName)) {
    host.inf(fn).Comment("ZARN service already exists, skipping installation").Write();
    status.skipped();
    return;
  }
  // The daemon binary installs the service itself with "svc install"; its exit code and output go
  // into the error log entry.
  const auto r = host.runner.run(host.timings.commandTimeout, std::string(daemonPath), {"svc", "install"});
  if (r.error) {
    host.err(fn)
        .Error(*r.error)
        .Num("resCode", r.exitCode)
        .Str("resOut", r.output)
        .Comment("Failed to install ZARN service")
        .Write();
    status.error();
    status.reason({"Failed to install ZARN service:", r.error->message()});
    // fail() ends the run, so done() below is reached only on success.
    fail(host.log);
  }
  host.inf(fn).Comment("ZARN service installed successfully").Write();
  status.done();
}

void startZARNService(const Host& host) {
  constexpr std::string_view fn = "startZARNService";
  EntryExit guard(host, EntryExit::Level::info, "installer", fn, "Starting ZARN system service");
  auto status = host.status();
  status.heading("Starting the ZARN service");
  if (auto s = sysStartService(host, serviceName); !s) {
    host.err(fn).Error(s.error()).Comment("Unable to start ZARN service").Write();
    status.error();
    status.reason({"Unable to start service", serviceName});
    status.reason({"Reason:", s.error().message()});
    status.reason("Please start it manually and try again");
    fail(host.log);
  }
  host.inf(fn).Comment("ZARN service started successfully").Write();
  status.done();
}

void stopZARNService(const Host& host) {
  constexpr std::string_view fn = "stopZARNService";
  EntryExit guard(host, EntryExit::Level::info, "installer", fn, "Stopping ZARN system service");
  // Both early returns come before host.status(), so a missing or inactive service leaves only an
  // info log entry and no heading on the console.
  if (!sysServiceExists(host, serviceName)) {
    host.inf(fn).Comment("ZARN service does not exist, skipping stop").Write();
    return;
  }
  if (!sysIsServiceActive(host, serviceName)) {
    host.inf(fn).Comment("ZARN service is not active, skipping stop").Write();
    return;
  }
  auto status = host.status();
  status.heading("Stopping ZARN service");
  if (auto s = sysStopService(host, serviceName); !s) {
    host.err(fn).Error(s.error()).Comment("Unable to stop ZARN service").Write();
    status.error();
    status.reason("Unable to stop ZARN service");
    status.reason({"Reason:", s.error().message()});
    status.reason("Please stop it manually and try again");
    fail(host.log);
  }
  host.inf(fn).Comment("ZARN service stopped successfully").Write();
  status.done();
}

void stopAndRemoveZARNService(const Host& host) {
  constexpr std::string_view fn = "stopAndRemoveZARNService";
  EntryExit guard(host, EntryExit::Level::info, "installer", fn, "Stopping and removing ZARN service");
  auto status = host.status();
  status.heading("Stopping and removing ZARN service");
  // There is no existence check here: "svc remove" runs every time, and any error ends the run.
  const auto r = host.runner.run(host.timings.commandTimeout, std::string(daemonPath), {"svc", "remove"});
  if (r.error) {
    host.err(fn)
        .Error(*r.error)
        .Num("res", r.exitCode)
        .Str("outp", r.output)
        .Comment("Failed to remove ZARN service")
        .Write();
    status.error();
    status.reason({"Failed to remove ZARN service:", r.error->message()});
    fail(host.log);
  }
  host.inf(fn).Comment("ZARN service stopped and removed successfully").Write();
  status.done();
}

}  // namespace zarn

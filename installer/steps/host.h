// What every installer step works with: the console, the installer log and
// the command runner. One Host exists per run, made by the driver.
#pragma once

#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "installer/console/console.h"
#include "installer/console/status.h"
#include "installer/steps/layout.h"
#include "loglib/logger.h"
#include "utilz/processes.h"

namespace zarn {

struct Host {
  console::Console& console;
  loglib::Logger& log;
  utilz::CommandRunner& runner;
  ServiceTimings timings{};

  [[nodiscard]] console::StatusPrinter status() const { return console::StatusPrinter(console); }
  // An entry with the installer's subsystem and `fn` already set.
  [[nodiscard]] loglib::LogEntry trc(std::string_view fn) const { return named(log.Trc(), fn); }
  [[nodiscard]] loglib::LogEntry dbg(std::string_view fn) const { return named(log.Dbg(), fn); }
  [[nodiscard]] loglib::LogEntry inf(std::string_view fn) const { return named(log.Inf(), fn); }
  [[nodiscard]] loglib::LogEntry err(std::string_view fn) const { return named(log.Err(), fn); }

 private:
  static loglib::LogEntry named(loglib::LogEntry e, std::string_view fn) {
    e.Svc("installer").Fn(fn);
    return e;
  }
};

// Flushes the installer log and ends the process with exit status 1. Prints
// nothing: the caller has shown its error block and logged its entry.
[[noreturn]] void fail(loglib::Logger& log);

// Writes "+entry" now and prepares "+exit", written when the guard leaves
// scope on any return path (fail() never returns, so then no "+exit" is
// written). The "+exit" entry is opened at once and so carries the time the
// function started.
class EntryExit {
 public:
  enum class Level { trace, info };
  using Fields = std::initializer_list<std::pair<std::string_view, std::string_view>>;
  EntryExit(const Host& host, Level level, std::string_view subsystem, std::string_view fn,
            std::string_view comment = {}, Fields fields = {});
  EntryExit(const EntryExit&) = delete;
  EntryExit& operator=(const EntryExit&) = delete;
  ~EntryExit() { exit_.Write(); }

 private:
  loglib::LogEntry exit_;
};

}  // namespace zarn

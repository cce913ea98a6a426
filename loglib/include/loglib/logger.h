// Logger: the library's front. Created once with New, configured by option
// callbacks, it hands out one LogEntry per line. Each configuration builds a
// writer chain fronted by an AsyncWriter; Reconfigure swaps chains while
// other threads log, and retires the old one within bounded time.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "loglib/error.h"
#include "loglib/log_entry.h"
#include "loglib/options.h"
#include "loglib/severity.h"

namespace loglib {

// All operations are thread-safe.
class Logger {
 public:
  virtual ~Logger() = default;

  // Drains and closes the current chain (waiting at most about two stall
  // windows of 3 s for a destination that stopped accepting lines). A second
  // call does nothing until the next successful Reconfigure. Entries written
  // after Close are lost without notice.
  virtual void Close() = 0;
  virtual LogEntry Dbg() = 0;
  virtual LogEntry Err() = 0;
  // The same as Close.
  virtual void Flush() = 0;
  virtual LogEntry Inf() = 0;
  // Applies `options` to a copy of the configuration, validates it, builds
  // the new chain and swaps it in; the old chain is drained and closed. On
  // error nothing changes: the previous chain keeps running.
  virtual Status Reconfigure(const std::vector<LoggerOption>& options) = 0;
  virtual LogEntry Sev(Severity s) = 0;
  virtual LogEntry Trc() = 0;
  virtual LogEntry Wrn() = 0;
};

// Creates a logger named `name` (sanitised: only ASCII letters, digits, "-",
// "_" and "." are kept; "log" when nothing is left), starting from
// destination stderr and severity info, then applies `options`. Returns the
// first configuration error instead of a logger.
[[nodiscard]] Result<std::shared_ptr<Logger>> New(std::string_view name, const std::vector<LoggerOption>& options = {});

// The name New would use for `name`.
[[nodiscard]] std::string sanitizeSoftwareName(std::string_view name);

}  // namespace loglib

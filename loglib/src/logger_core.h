// The logger record behind the Logger interface.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "engine.h"
#include "loglib/logger.h"
#include "rw_lock.h"

namespace loglib::detail {

class RollingFileWriter;

// How long a retiring chain may make no progress before it is abandoned.
inline constexpr std::chrono::seconds kStallTimeout{3};

class LoggerCore final : public Logger {
 public:
  // `stallTimeout` is kStallTimeout in every logger New makes; tests pass
  // milliseconds.
  LoggerCore(std::string name, std::chrono::nanoseconds stallTimeout) : stallTimeout_(stallTimeout) {
    cfg_.logName = std::move(name);
  }

  void Close() override;
  LogEntry Dbg() override { return newLogEntry(SeverityDebug); }
  LogEntry Err() override { return newLogEntry(SeverityError); }
  void Flush() override { Close(); }
  LogEntry Inf() override { return newLogEntry(SeverityInfo); }
  Status Reconfigure(const std::vector<LoggerOption>& options) override;
  LogEntry Sev(Severity s) override { return newLogEntry(s); }
  LogEntry Trc() override { return newLogEntry(SeverityTrace); }
  LogEntry Wrn() override { return newLogEntry(SeverityWarn); }

  // Finishes `buf` into `engine` under the shared configuration lock, with
  // the fault guard: a failure while finishing prints one line on standard
  // output and the lock is released all the same. Without a buffer (a
  // fast-drop entry's Write) nothing happens, and no lock is taken: there is
  // nothing for it to guard, and a filtered entry must stay nearly free.
  void writeEntry(const Engine* engine, std::string* buf, Level level) noexcept;

  // The daily-rotation check of a full entry's Write.
  void maybeRotateDaily(RollingFileWriter* fileWriter, bool useLocalTime, const Clock& clock);

 private:
  LogEntry newLogEntry(Severity s);
  void noteDropped(const std::shared_ptr<Engine>& engine, std::uint64_t dropped);

  const std::chrono::nanoseconds stallTimeout_;
  WriterPreferringRwLock mu_;
  LoggerConfig cfg_;              // guarded by mu_
  std::shared_ptr<Engine> plog_;  // guarded by mu_
  bool closed_ = false;           // guarded by mu_
  // The threshold, readable without the lock: a filtered entry costs one
  // atomic load. A stale value during a reconfiguration is harmless.
  std::atomic<Severity> severity_{SeverityInfo};
  std::atomic<std::int64_t> currentDay_{0};
  std::atomic<RollingFileWriter*> fileWriterRef_{nullptr};
};

// New with a chosen stall time-out; New passes kStallTimeout.
[[nodiscard]] Result<std::shared_ptr<Logger>> newLogger(std::string_view name, const std::vector<LoggerOption>& options,
                                                        std::chrono::nanoseconds stallTimeout);

}  // namespace loglib::detail

// The engine logger of one configuration: level threshold, time zone, clock
// and the AsyncWriter at the front of the chain. Entries hold it shared, so
// an entry opened before a reconfiguration is finished into its own chain.
#pragma once

#include <memory>
#include <string>

#include "loglib/async_writer.h"
#include "loglib/clock.h"
#include "loglib/severity.h"

namespace loglib::detail {

class Engine {
 public:
  Engine(Level level, bool localTime, std::shared_ptr<const Clock> clock, std::shared_ptr<AsyncWriter> writer)
      : level_(level), localTime_(localTime), clock_(std::move(clock)), writer_(std::move(writer)) {}

  [[nodiscard]] Level level() const { return level_; }
  [[nodiscard]] bool localTime() const { return localTime_; }
  [[nodiscard]] const Clock& clock() const { return *clock_; }
  [[nodiscard]] AsyncWriter& writer() const { return *writer_; }

  // A pooled buffer holding `{"time":"...","level":"..."`, or null when the
  // engine's own level filters `level` out.
  [[nodiscard]] std::string* open(Level level) const;
  // Closes the object, appends the line feed, hands the line to the writer
  // and returns the buffer to the pool.
  void finish(std::string* buf, Level level) const;

 private:
  Level level_;
  bool localTime_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<AsyncWriter> writer_;
};

// Line buffers, cached per thread (an entry is normally opened and written
// by the same thread). Buffers grown beyond 64 KiB are not kept.
[[nodiscard]] std::string* takeLineBuffer();
void recycleLineBuffer(std::string* buf) noexcept;

}  // namespace loglib::detail

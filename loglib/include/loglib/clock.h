// The wall clock the library reads for line time stamps, file names and
// retention. Tests substitute a manual clock.
#pragma once

#include <chrono>
#include <memory>

namespace loglib {

class Clock {
 public:
  virtual ~Clock() = default;
  // Thread-safe.
  [[nodiscard]] virtual std::chrono::system_clock::time_point now() const = 0;
};

// The system's real-time clock.
[[nodiscard]] std::shared_ptr<const Clock> systemClock();

}  // namespace loglib

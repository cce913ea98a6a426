// A clock the test sets and advances instead of sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <ctime>

#include "loglib/clock.h"

namespace loglib::testing {

// Keeps the time as a count of system_clock ticks in an atomic, so a test thread can set or
// advance it while logging threads read now() without a lock.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point t) : ns_(t.time_since_epoch().count()) {}
  [[nodiscard]] std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(ns_.load()));
  }
  void set(std::chrono::system_clock::time_point t) { ns_.store(t.time_since_epoch().count()); }
  // fetch_add adds the duration's tick count, so a negative duration moves the clock back.
  void advance(std::chrono::system_clock::duration d) { ns_.fetch_add(d.count()); }

 private:
  std::atomic<std::chrono::system_clock::rep> ns_;
};

// A UTC calendar time.
inline std::chrono::system_clock::time_point utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm reads the fields as UTC, not local time, so file names and time fields built from the
  // result do not depend on the machine's time zone.
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

}  // namespace loglib::testing
